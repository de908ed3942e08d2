#pragma once
// Raster pictures on the page: QR-code images, image elements, and vectorised QR logos
// rasterised at 288 pixels per inch. Transparency is kept as a soft mask on every picture.

#include <cstdint>
#include <span>
#include <string_view>

#include "pdf/writer.hpp"
#include "records/records.hpp"
#include "util/result.hpp"

namespace pagemint::pdf {

inline constexpr float IMAGE_DEFAULT_MAX_HEIGHT_MM = 50.0f;

// The size an image element takes on the page and the pixels it is resampled to.
struct ImageSizing {
  float width_mm = 0;
  float height_mm = 0;
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
};

// Sizes an image of natural_width x natural_height pixels: the element's width and height, the
// one given with the image's aspect, or its natural size shrunk to the usable width and 50 mm.
ImageSizing size_image_element(std::uint32_t natural_width, std::uint32_t natural_height,
                               const records::ImageElement& element, float usable_width_pt);

// The logo's pixel size and placement for a QR code of side `qr_side_mm` at (x_mm, y_mm).
struct LogoLayout {
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
  float side_mm = 0;  // the logo's longer side
};
LogoLayout layout_vector_logo(float svg_width, float svg_height, float qr_side_mm, float ratio);

// Places the QR renderer's PNG as a square of size_px / 96 inches at the element's position.
Result<void> place_qr_code(Document& document, std::span<const std::uint8_t> png, const records::Position& position,
                           std::uint32_t size_px, float left_margin_mm, float bottom_margin_mm);

Result<void> place_image_element(Document& document, const records::ImageElement& element, float left_margin_mm,
                                 float bottom_margin_mm, float usable_width_pt);

// Rasterises the SVG (no external resources are ever loaded) and centres it over the QR code
// whose lower-left corner is (x_mm, y_mm) and side qr_side_mm; its longer side is ratio × side.
Result<void> add_vector_logo(Document& document, std::string_view svg, float x_mm, float y_mm, float qr_side_mm,
                             float ratio);

}  // namespace pagemint::pdf
