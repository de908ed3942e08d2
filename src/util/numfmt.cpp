#include "util/numfmt.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace pagemint::numfmt {
namespace {

std::string non_finite(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

template <class F>
std::string shortest_of(F value) {
  if (!std::isfinite(value)) return non_finite(static_cast<double>(value));
  // Fixed notation of the smallest subnormal double is about 330 characters.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc{}) return non_finite(static_cast<double>(value));
  std::string text(buf, end);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string shortest(double value) { return shortest_of(value); }
std::string shortest(float value) { return shortest_of(value); }

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite(value);
  if (decimals < 0) decimals = 0;
  if (decimals > 17) decimals = 17;
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return non_finite(value);
  return std::string(buf, end);
}

}  // namespace pagemint::numfmt
