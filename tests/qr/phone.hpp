#pragma once
// A phone photographing a printed code: the page rendered at print resolution goes in, a JPEG
// as a phone camera would save it comes out. Every number of a shot follows from its seed.

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.hpp"

namespace pagemint::qr::testing_phone {

struct Shot {
  double turn_deg = 0;       // the phone turned in its own plane, either way
  double tilt_deg = 0;       // the phone held off square to the page (perspective)
  double tilt_axis_deg = 0;  // the line on the page it is tilted about
  double code_px = 200;      // the code's side in the photo
  double defocus = 0;        // Gaussian blur, sigma in photo pixels
  double motion_px = 0;      // length of the shake
  double motion_deg = 0;
  double falloff = 0;         // light lost at the photo's corners, 0 to 1
  double shadow = 0;          // light lost under the shadow (a hand or the phone), 0 to 1
  double shadow_angle_deg = 0, shadow_offset = 0;  // the shadow's edge, through the photo
  double noise = 0;           // sensor noise, grey levels
  int jpeg_quality = 50;
  std::uint8_t tint[3] = {255, 255, 255};  // the paper's colour under the light
  std::string describe() const;
};

// A shot turned by up to `max_turn` degrees (either way) and otherwise within the ranges a phone
// meets: code 120 to 250 px, tilt up to 25 degrees, defocus 0.4 to 1.4 px, shake up to 3 px,
// light fall-off up to 35 %, a shadow on half the shots, JPEG quality 40 to 60, tinted paper.
Shot random_shot(std::uint32_t seed, double min_turn = 0, double max_turn = 45);

// The photo of the square of `side` page pixels at (`left`, `top`) of the RGB page, with room
// around it, as JPEG bytes.
std::vector<std::uint8_t> photograph(const image::Image& page, double left, double top, double side, const Shot& shot);

// The JPEG bytes decoded back (RGB).
image::Image decode_photo(const std::vector<std::uint8_t>& jpeg);

}  // namespace pagemint::qr::testing_phone
