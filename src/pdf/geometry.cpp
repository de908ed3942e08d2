#include "pdf/geometry.hpp"

#include <charconv>
#include <cmath>

namespace pagemint::pdf {

std::uint32_t to_pixels(float value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(value);
}

std::string shortest(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "NaN";
  return std::string(buffer, end);
}

}  // namespace pagemint::pdf
