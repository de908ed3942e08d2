#include "pdf/watermark.hpp"

#include <cmath>

#include "pdf/fonts.hpp"

namespace pagemint::pdf {

Result<void> add_watermark(Document& document, const records::Watermark& watermark) {
  warn_non_latin_text(watermark.text, "watermark");
  auto font = document.add_standard_font(StandardFont::helvetica);
  if (!font) return fail("Failed to add watermark font: " + font.error().message);

  // Opacity is a blend with the white page: the PDF gets an opaque colour.
  auto opacity = static_cast<float>(watermark.opacity);
  auto channel = [&](std::uint8_t c) { return c / 255.0f * opacity + (1.0f - opacity); };
  document.set_fill_color(channel(watermark.color.r), channel(watermark.color.g), channel(watermark.color.b));

  auto size = static_cast<float>(watermark.font_size);
  float theta = (360.0f - static_cast<float>(watermark.angle)) * RADIANS_PER_DEGREE;
  float cos_t = std::cos(theta);
  float sin_t = std::sin(theta);
  // The estimate counts UTF-8 bytes, so an accented letter shifts the start twice as far.
  auto bytes = static_cast<float>(watermark.text.size());
  float e = bytes * size * -WATERMARK_ADVANCE * 0.5f + WATERMARK_CENTRE_X;
  document.begin_text();
  document.set_font(*font, size);
  document.set_text_matrix(cos_t, -sin_t, sin_t, cos_t, e, WATERMARK_CENTRE_Y);
  document.write_text(*font, watermark.text);
  document.end_text();
  if (document.error()) return fail(document.error()->message);
  return {};
}

}  // namespace pagemint::pdf
