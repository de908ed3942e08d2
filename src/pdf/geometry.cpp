#include "pdf/geometry.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace pagemint::pdf {

std::uint32_t to_pixels(float value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(value);
}

std::string shortest(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The shortest digits that read back as the same float, laid out without an exponent (plain
  // fixed notation would print every digit of the binary value instead).
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string sign;
  if (text.front() == '-') {
    sign = "-";
    text.remove_prefix(1);
  }
  auto e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = std::stoi(std::string(text.substr(e + 1)));
  if (digits == "0") return sign + "0";
  int point = exponent + 1;  // digits before the decimal point
  auto count = static_cast<int>(digits.size());
  if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  if (point >= count) return sign + digits + std::string(static_cast<std::size_t>(point - count), '0');
  return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
}

}  // namespace pagemint::pdf
