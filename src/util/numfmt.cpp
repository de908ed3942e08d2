/*
 * Formats numbers as text without an exponent. shortest and plain take the shortest round-trip
 * digits from std::to_chars in scientific form and shift the decimal point by the exponent. fixed
 * lets to_chars round to a clamped count of decimals. Non-finite input, and any to_chars error,
 * fall back to the words from non_finite.
 */
#include "util/numfmt.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace pagemint::numfmt {
namespace {

std::string non_finite(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

// Lays the shortest round-trip digits out positionally. Fixed notation from to_chars would
// print every digit of the binary value of a large number instead (1e23 as
// 99999999999999991611392).
template <class F>
std::string positional(F value, bool keep_point) {
  if (!std::isfinite(value)) return non_finite(static_cast<double>(value));
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc{}) return non_finite(static_cast<double>(value));
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (text.front() == '-') {
    out = "-";
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars does not accept a leading '+', so it is skipped; a '-' is parsed as part of the
  // exponent.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  if (digits == "0") exponent = 0;
  // Worked example: 1.25e-2 gives digits "125" and point -1, so the first branch writes "0." then
  // one zero then "125", giving "0.0125".
  const int point = exponent + 1;  // digits before the decimal point
  const auto count = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    if (keep_point) out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

std::string shortest(double value) { return positional(value, true); }
std::string shortest(float value) { return positional(value, true); }
std::string plain(float value) { return positional(value, false); }

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite(value);
  if (decimals < 0) decimals = 0;
  if (decimals > 17) decimals = 17;
  // The largest finite double has 309 integer digits; with a sign, a point and at most 17 decimals
  // it fits in 400 chars.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return non_finite(value);
  return std::string(buf, end);
}

}  // namespace pagemint::numfmt
