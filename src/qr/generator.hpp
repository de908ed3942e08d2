#pragma once
// The QR-code image renderer: QRCodeOptions in, a square PNG out.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "image/image.hpp"
#include "records/records.hpp"
#include "util/result.hpp"

namespace pagemint::qr {

// Logo limits, shared with the command layer and the composer.
inline constexpr std::size_t MAX_LOGO_BYTES = 5'242'880;
inline constexpr float DEFAULT_LOGO_SIZE_RATIO = 0.2f;
inline constexpr float MIN_LOGO_SIZE_RATIO = 0.1f;
inline constexpr float MAX_LOGO_SIZE_RATIO = 0.3f;    // levels L, M, Q
inline constexpr float MAX_LOGO_SIZE_RATIO_H = 0.4f;  // level H

// Largest accepted `size` in pixels; larger than an A4 page at 96 px per inch.
inline constexpr std::uint32_t MAX_QR_SIZE = 4096;

inline constexpr std::string_view LOG_TARGET = "pagemint::qr::generator";

// Keyword of the PNG text chunk that tells what the logo rule chose, when a logo was decoded:
// "drawn=0.22;version=6;level=H;limit=repair" (ratio drawn, symbol version, level, and what kept
// the logo smaller than asked: none, repair or patterns).
inline constexpr std::string_view LOGO_FIT_KEYWORD = "pagemint-logo-fit";

struct QrImage {
  std::vector<std::uint8_t> png;  // the complete PNG file
  bool logo_applied = false;      // a raster logo was decoded and drawn
  float logo_ratio_used = 0;      // the clamped logo ratio, or the level's cap without a logo
};

enum class EccLevel { L, M, Q, H };
enum class QrShape { square, rounded, circle, dots, diamond, squircle };
enum class CornerStyle { square, rounded, diamond, circle };

// Module shapes by how a logo's neighbourhood reads: dots leave most of a cell light.
enum class LogoClass { full, dots };
inline LogoClass logo_class(QrShape shape) { return shape == QrShape::dots ? LogoClass::dots : LogoClass::full; }

// A rectangle of pixels: x, y from the top-left, width, height.
struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// What kept a logo smaller than asked: nothing, what the error correction restores, or the
// function patterns it must leave visible.
enum class LogoLimit { none, repair, patterns };

// What the renderer draws for the options: the symbol's version (1 to 40) and level, and the
// ratio its centred logo is drawn at (0 without a drawn logo) over `logo_box`. Fails as
// generate_qr_image does.
struct SymbolChoice {
  int version = 0;
  EccLevel level = EccLevel::M;
  float logo_ratio_drawn = 0;
  LogoLimit logo_limit = LogoLimit::none;
  PixelRect logo_box;
};
Result<SymbolChoice> symbol_choice(const records::QRCodeOptions& options);

// "L", "Q" and "H" exactly select that level; every other text selects M.
EccLevel parse_level(std::string_view text);
// Names matched after ASCII capitals are lowered; unknown names give squares.
QrShape parse_shape(std::string_view text);
CornerStyle parse_corner_style(const std::optional<std::string>& text);

// The module size in pixels for a symbol of n modules drawn at `size` pixels with its 4-module
// quiet zone: ceil(size / (n + 8)) in single precision.
std::uint32_t module_size_px(std::uint32_t n, std::uint32_t size);

// Renders the options as a size x size PNG (RGB, or RGBA when `transparency` is set and not 0).
// Fails with "QR code data cannot be empty", "QR code size {} exceeds the maximum of 4096 pixels",
// "Failed to generate QR code: data too long", the logo size message, or
// "Failed to encode QR code image: {reason}". Warnings go to the log under LOG_TARGET.
// Pure and thread-safe.
// With `draw_logo` false the raster logo is not drawn, but the symbol is chosen for it all the
// same: a vector form of the logo drawn over that box (at symbol_choice's ratio) then
// shows what the preview shows.
Result<QrImage> generate_qr_image(const records::QRCodeOptions& options, bool draw_logo = true);

// The page's QR picture: the symbol and logo generate_qr_image draws, at a whole number of pixels
// per module and without the final resize, so that placed at `size` / 96 inches a side every
// module prints the same width. Module size page_module_px; RGB (the page prints the background
// opaque). Fails as generate_qr_image does.
Result<image::Image> render_qr_for_page(const records::QRCodeOptions& options, bool draw_logo = true);

// Pixels per module of the page picture: the fewest that give at least PAGE_DENSITY of them for
// each preview pixel (288 px per inch on the page), no fewer than the preview's module size, and
// a side of at most MAX_PAGE_QR_SIDE where that still gives more.
inline constexpr std::uint32_t PAGE_DENSITY = 3;
inline constexpr std::uint32_t MAX_PAGE_QR_SIDE = 4096;
std::uint32_t page_module_px(std::uint32_t n, std::uint32_t size);

// The gradient's colour at pixel (x, y) of a width x height image: horizontal, vertical or
// diagonal (top-left to bottom-right), each channel rounded half away from zero.
records::RgbColor gradient_color_at(records::RgbColor start, records::RgbColor end,
                                    records::GradientDirection direction, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t x, std::uint32_t y);

}  // namespace pagemint::qr
