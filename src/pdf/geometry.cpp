/*
 * Converts composer measures into saturating pixel counts and into exponent-free shortest decimal
 * text for messages.
 */
#include "pdf/geometry.hpp"

#include "util/numfmt.hpp"

namespace pagemint::pdf {

std::uint32_t to_pixels(float value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(value);
}

std::string shortest(float value) { return numfmt::plain(value); }

}  // namespace pagemint::pdf
