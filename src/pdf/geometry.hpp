#pragma once
// Units of the composer: its own points per millimetre (not the writer's), the A4 page, pixel
// densities, and the conversions its messages and pixel sizes use. Single precision throughout.

#include <cstdint>
#include <string>

namespace pagemint::pdf {

inline constexpr float PT_PER_MM = 2.83465f;         // composer points per millimetre
inline constexpr float A4_WIDTH_PT = 595.2765f;      // 210 mm
inline constexpr float A4_HEIGHT_PT = 841.89105f;    // 297 mm
inline constexpr float PX_PER_MM = 3.7795277f;       // 96 pixels per inch
inline constexpr float HIRES_PX_PER_MM = 11.338583f;  // 288 pixels per inch, for vector logos
inline constexpr float RULE_WIDTH = 0.5f;            // points

// Truncates towards zero and saturates: a negative or NaN value gives 0, a value above the
// range gives 4,294,967,295.
std::uint32_t to_pixels(float value);

// The shortest decimal text that reads back as the same float, never with an exponent:
// 300 -> "300", 12.5 -> "12.5".
std::string shortest(float value);

}  // namespace pagemint::pdf
