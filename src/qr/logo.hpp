#pragma once
// The raster logo in the middle of a QR code: advice, checks, decoding and blending.

#include <cstdint>
#include <optional>
#include <span>

#include "image/image.hpp"
#include "qr/generator.hpp"
#include "util/result.hpp"

namespace pagemint::qr {

// Logs the advice to use level Q or H when a logo is given at level L or M.
void log_logo_advice(EccLevel level, bool has_logo);

// The logo ratio after clamping to MIN_LOGO_SIZE_RATIO .. the level's cap (0.4 at H, else 0.3);
// absent gives DEFAULT_LOGO_SIZE_RATIO, NaN the minimum.
float clamp_logo_ratio(std::optional<float> ratio, EccLevel level);

// The level's logo cap: 0.4 at H, 0.3 otherwise.
float logo_cap(EccLevel level);

// The pixels a logo was drawn over.
struct LogoBox {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct LogoOutcome {
  bool applied = false;
  float ratio_used = 0;
  LogoBox box;
};

// The logo as decoded, before it is drawn; `image` is empty when the decoders refused it (the
// warning is logged then).
struct PreparedLogo {
  float ratio_used = 0;
  std::optional<image::Image> image;
};

// The logo step's checks: size check (fails with "Logo data size ({:.2} MB) exceeds maximum
// allowed size ({:.2} MB)"), ratio clamping and decoding. `logo_data` must not be empty.
Result<PreparedLogo> prepare_logo(std::span<const std::uint8_t> logo_data, std::optional<float> ratio,
                                  EccLevel level);

// The box that blend_logo covers on a width x height image, without drawing.
LogoBox logo_box(std::uint32_t width, std::uint32_t height, const image::Image& logo, float ratio,
                 std::int32_t dx = 0, std::int32_t dy = 0);

// The logo step on the final-size QR image (RGB, or RGBA whose alpha it leaves alone): size
// check (fails with "Logo data size ({:.2} MB) exceeds maximum allowed size ({:.2} MB)"), ratio
// clamping, decoding (an undecodable logo is left out with a warning) and the blend.
// `logo_data` must not be empty.
Result<LogoOutcome> apply_logo(image::Image& qr, std::span<const std::uint8_t> logo_data,
                               std::optional<float> ratio, EccLevel level);

// Scales the logo (any 8-bit layout) with Lanczos3 so its longer side is trunc(min(W, H) * ratio),
// centres it on the RGB image and blends it by its alpha. Never fails; answers a new RGB image.
image::Image overlay_logo(const image::Image& qr_rgb, const image::Image& logo, float ratio);

// overlay_logo in place on an RGB or RGBA image (only the colour channels change), the logo moved
// dx pixels right and dy down from the middle (kept inside the image); answers the box the scaled
// logo covers.
LogoBox blend_logo(image::Image& qr, const image::Image& logo, float ratio, std::int32_t dx = 0,
                   std::int32_t dy = 0);

}  // namespace pagemint::qr
