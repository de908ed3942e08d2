#include "pdf/watermark.hpp"

#include <cmath>

#include "pdf/fonts.hpp"

namespace pagemint::pdf {

Result<void> add_watermark(Document& document, const records::Watermark& watermark) {
  warn_non_latin_text(watermark.text, "watermark");

  // Opacity is real transparency: on white paper the same colour as a blend with white, and
  // whatever lies beneath stays visible.
  auto opacity = static_cast<float>(watermark.opacity);
  document.save_state();
  document.set_fill_alpha(opacity);
  document.set_fill_color(watermark.color.r / 255.0f, watermark.color.g / 255.0f, watermark.color.b / 255.0f);

  auto size = static_cast<float>(watermark.font_size);
  float theta = (360.0f - static_cast<float>(watermark.angle)) * RADIANS_PER_DEGREE;
  float cos_t = std::cos(theta);
  float sin_t = std::sin(theta);
  // The estimate counts UTF-8 bytes, so an accented letter shifts the start twice as far.
  auto bytes = static_cast<float>(watermark.text.size());
  float e = bytes * size * -WATERMARK_ADVANCE * 0.5f + WATERMARK_CENTRE_X;
  TextFrame frame{cos_t, -sin_t, sin_t, cos_t, e, WATERMARK_CENTRE_Y};
  TextFont font;
  font.error_prefix = "Failed to add watermark font: ";
  if (auto drawn = draw_text(document, watermark.text, font, size, frame, "watermark"); !drawn) return drawn;
  document.restore_state();
  if (document.error()) return fail(document.error()->message);
  return {};
}

}  // namespace pagemint::pdf
