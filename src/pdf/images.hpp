#pragma once
// Raster pictures on the page: QR-code images, image elements, and vectorised QR logos
// rasterised at 288 pixels per inch. Transparency is kept as a soft mask on every picture.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/image.hpp"
#include "pdf/writer.hpp"
#include "qr/generator.hpp"
#include "records/records.hpp"
#include "util/elastic_pool.hpp"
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

// Places an RGB QR picture of any pixel size as that same square.
Result<void> place_qr_picture(Document& document, const image::Image& rgb, const records::Position& position,
                              std::uint32_t size_px, float left_margin_mm, float bottom_margin_mm);

Result<void> place_image_element(Document& document, const records::ImageElement& element, float left_margin_mm,
                                 float bottom_margin_mm, float usable_width_pt);

// place_image_element in two halves: the decoding, sizing and resampling, which needs no
// document, and the drawing. Both fail with the texts place_image_element fails with.
struct PreparedImage {
  image::Image rgb;  // 3 channels, already of the size it is drawn with
  std::optional<std::vector<std::uint8_t>> mask;  // one alpha byte a pixel, when the picture has one
  ImageSizing size;
};
Result<PreparedImage> prepare_image_element(const records::ImageElement& element, float usable_width_pt);
Result<void> place_prepared_image(Document& document, const PreparedImage& image, const records::Position& position,
                                  float left_margin_mm, float bottom_margin_mm);

// Prepares a page's image elements ahead of their placement, several at once on `helpers` jobs
// posted to `pool`, in list order and within a memory budget; without a pool each is prepared
// when it is taken. Each element is taken once, in list order; its result is exactly what
// prepare_image_element gives.
class ImagePipeline {
 public:
  struct State;
  ImagePipeline(std::span<const records::ImageElement> elements, float usable_width_pt, util::ElasticPool* pool,
                std::size_t helpers);
  // Starts nothing more and waits for the preparations still running.
  ~ImagePipeline();
  ImagePipeline(const ImagePipeline&) = delete;
  ImagePipeline& operator=(const ImagePipeline&) = delete;

  // Waits for element `index` (the next one in list order) and hands over its result.
  Result<PreparedImage> take(std::size_t index);

 private:
  std::unique_ptr<State> state_;
};

// Rasterises the SVG (no external resources are ever loaded) and centres it over the QR code
// whose lower-left corner is (x_mm, y_mm) and side qr_side_mm; its longer side is ratio × side.
Result<void> add_vector_logo(Document& document, std::string_view svg, float x_mm, float y_mm, float qr_side_mm,
                             float ratio);

}  // namespace pagemint::pdf
