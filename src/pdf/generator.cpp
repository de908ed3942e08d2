/*
 * Builds a one-page A4 PDF in memory from a template. It first refuses numbers that single
 * precision cannot hold, derives the page frame from the margins and starts preparing the images.
 * It then draws the ruled lines, QR codes, text elements, prepared images and optional watermark
 * onto one Document, and finally saves it through a buffered writer into a byte vector.
 * Cancellation is polled after each stage and element, any failure returns at once, and progress
 * climbs 5, 15, 30, then through one band per element list, then 90 and 100.
 */
#include "pdf/generator.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "pdf/fonts.hpp"
#include "pdf/geometry.hpp"
#include "pdf/images.hpp"
#include "pdf/watermark.hpp"
#include "qr/generator.hpp"

namespace pagemint::pdf {
namespace {

constexpr const char* CANCELLED = "PDF generation was cancelled";

// hardware_concurrency() may answer 0 when the core count is unknown; the maximum with 1 keeps at
// least one helper.
std::size_t image_helpers() { return std::max(1u, std::thread::hardware_concurrency()); }

Result<void> document_status(const Document& document) {
  // Turns an error the document holds into a failure carrying its message; a document without one
  // gives success.
  if (document.error()) return fail(document.error()->message);
  return {};
}

Result<void> qr_step(Document& document, const records::QRCodeElement& element, float left_mm, float bottom_mm) {
  const bool vectorized = element.options.logo_vectorized.value_or(false);
  const bool vector_logo = vectorized && element.options.logo_vector_data;
  records::QRCodeOptions options = element.options;
  // When the logo is flagged as vectorised but has no vector data, the raster logo is dropped too,
  // so the code is drawn with no logo at all.
  if (vectorized && !vector_logo) options.logo_data.reset();
  // A vectorised logo is drawn over the code afterwards in place of the raster one, on the
  // symbol that was chosen for the raster logo (the one the preview shows), at its size.
  // Drawn at whole pixels per module and print density: the preview's size, reduced to
  // `size` pixels, would give modules of uneven widths (1 or 2 px for the smallest codes).
  auto image = qr::render_qr_for_page(options, !vector_logo);
  if (!image) return tl::unexpected(image.error());
  if (auto placed = place_qr_picture(document, *image, element.position, options.size, left_mm, bottom_mm); !placed) {
    return placed;
  }
  if (vector_logo) {
    // The QR side in millimetres at 96 pixels per inch: a size of 189 px gives about 50 mm.
    float side = static_cast<float>(options.size) / PX_PER_MM;
    const float x = left_mm + static_cast<float>(element.position.x);
    const float y = bottom_mm + static_cast<float>(element.position.y);
    float ratio = element.options.logo_size_ratio.value_or(qr::DEFAULT_LOGO_SIZE_RATIO);
    // The ratio the chosen symbol actually drew replaces the requested one only when raster logo
    // data is present and that ratio is positive.
    if (options.logo_data && !options.logo_data->empty()) {
      if (auto choice = qr::symbol_choice(options); choice && choice->logo_ratio_drawn > 0)
        ratio = choice->logo_ratio_drawn;
    }
    return add_vector_logo(document, *element.options.logo_vector_data, x, y, side, ratio);
  }
  return {};
}

}  // namespace

PageFrame page_frame(const records::Margins& margins) {
  PageFrame f;
  // Margins in millimetres become points measured from the page's bottom-left corner: left 20 mm
  // and right 15 mm give left_edge 56.693 and usable_width 595.2765 − 56.693 − 42.51975 =
  // 496.06375.
  f.left_edge = static_cast<float>(margins.left) * PT_PER_MM;
  f.usable_width = A4_WIDTH_PT - f.left_edge - static_cast<float>(margins.right) * PT_PER_MM;
  f.top_edge = A4_HEIGHT_PT - static_cast<float>(margins.top) * PT_PER_MM;
  f.bottom_edge = static_cast<float>(margins.bottom) * PT_PER_MM;
  return f;
}

Result<void> draw_ruled_lines(Document& document, const records::TemplateData& t, const PageFrame& frame) {
  float s = static_cast<float>(t.line_start_offset.value_or(0)) * PT_PER_MM;
  float e = static_cast<float>(t.line_end_offset.value_or(0)) * PT_PER_MM;
  float h = frame.top_edge - frame.bottom_edge;
  // The start and end offsets must fit inside the frame's height; the message converts both sides
  // back to millimetres.
  if (h < s + e) {
    return fail(fmt::format("Line offsets ({}mm total) exceed usable page height ({}mm)", shortest((s + e) / PT_PER_MM),
                            shortest(h / PT_PER_MM)));
  }
  float d = static_cast<float>(t.line_spacing) * PT_PER_MM;
  std::uint64_t count = 0;
  // A spacing or quotient that is not a positive finite number draws no lines rather than
  // endless ones.
  if (std::isfinite(d) && d > 0) {
    // Rules that fit between the offsets: 200 mm of room at an 8 mm spacing gives floor(25) = 25
    // lines, capped at MAX_RULED_LINES.
    float q = std::floor((h - s - e) / d);
    if (std::isfinite(q) && q > 0) {
      count = q >= static_cast<float>(MAX_RULED_LINES) ? MAX_RULED_LINES : static_cast<std::uint64_t>(q);
    }
  }
  document.set_outline_color(0, 0, 0);
  document.set_outline_thickness(RULE_WIDTH);
  const float left_mm = frame.left_edge / PT_PER_MM;
  const float right_mm = (frame.left_edge + frame.usable_width) / PT_PER_MM;
  // The first rule lies start-offset below the frame's top edge, and each following one lies one
  // spacing lower.
  const float top = frame.top_edge - s;
  auto lines = document.horizontal_lines(left_mm, right_mm, count);
  for (std::uint64_t i = 0; i < count; ++i) {
    float y = top - static_cast<float>(i) * d;
    // Rules descend, so once one falls below the page bottom every later one would as well.
    if (y < 0) break;
    // A rule above the page cannot show; writing it (there can be millions with a huge negative
    // top margin) would only make the file larger.
    if (y > A4_HEIGHT_PT) continue;
    // The document's coordinates are millimetres, so each point value is divided back.
    lines.add(y / PT_PER_MM);
  }
  return document_status(document);
}

std::uint8_t progress_percent(double base, double span, std::size_t k, std::size_t n) {
  // With base 60, span 20, k 1 and n 3 the value is 66.67, which rounds to 67; at k = n it reaches
  // base + span.
  double value = std::round(base + span * (static_cast<double>(k) / static_cast<double>(n)));
  return static_cast<std::uint8_t>(std::clamp(value, 0.0, 100.0));
}

Result<void> check_template_numbers(const records::TemplateData& t) {
  std::optional<std::pair<std::string, double>> bad;
  auto check = [&](double value, auto&& name) {
    // The cast to float also catches a double that is finite but beyond float range, such as 1e39,
    // which becomes infinity; only the first bad value is kept.
    if (!bad && !std::isfinite(static_cast<float>(value))) bad.emplace(name(), value);
  };
  // Names are passed as callables so the indexed names below are formatted only when a value
  // actually fails.
  auto named = [](std::string s) { return [s = std::move(s)] { return s; }; };
  check(t.line_spacing, named("line_spacing"));
  check(t.margins.top, named("margins.top"));
  check(t.margins.bottom, named("margins.bottom"));
  check(t.margins.left, named("margins.left"));
  check(t.margins.right, named("margins.right"));
  if (t.line_start_offset) check(*t.line_start_offset, named("line_start_offset"));
  if (t.line_end_offset) check(*t.line_end_offset, named("line_end_offset"));
  auto check_position = [&](const records::Position& p, const char* list, std::size_t i) {
    check(p.x, [&] { return fmt::format("{}[{}].position.x", list, i); });
    check(p.y, [&] { return fmt::format("{}[{}].position.y", list, i); });
  };
  for (std::size_t i = 0; i < t.qr_codes.size(); ++i) check_position(t.qr_codes[i].position, "qr_codes", i);
  for (std::size_t i = 0; i < t.text_elements.size(); ++i) {
    check(t.text_elements[i].font_size, [&] { return fmt::format("text_elements[{}].font_size", i); });
    check_position(t.text_elements[i].position, "text_elements", i);
  }
  for (std::size_t i = 0; i < t.image_elements.size(); ++i) {
    const auto& image = t.image_elements[i];
    if (image.width) check(*image.width, [&] { return fmt::format("image_elements[{}].width", i); });
    if (image.height) check(*image.height, [&] { return fmt::format("image_elements[{}].height", i); });
    check_position(image.position, "image_elements", i);
  }
  if (t.watermark) {
    check(t.watermark->font_size, named("watermark.font_size"));
    check(t.watermark->opacity, named("watermark.opacity"));
    check(t.watermark->angle, named("watermark.angle"));
  }
  if (bad) {
    return fail(fmt::format("Template value {} ({}) is too large for a PDF page", bad->first, bad->second));
  }
  return {};
}

// The save and flush failures carry distinct prefixes so a caller can tell which step failed.
ErrorMessage format_save_error(const ErrorMessage& cause) { return {"Failed to save PDF: " + cause.message}; }
ErrorMessage format_flush_error(const ErrorMessage& cause) { return {"Failed to flush PDF: " + cause.message}; }

Result<std::vector<std::uint8_t>> generate_pdf_document(const records::TemplateData& t, CancelCheck cancel,
                                                        ProgressReporter progress, util::ElasticPool* helpers) {
  // The check is owned for this call only and released on every way out.
  CancelCheck owned_cancel = std::move(cancel);
  // A missing check means the generation is never cancelled.
  auto cancelled = [&] { return owned_cancel && owned_cancel(); };
  auto report = [&](std::uint8_t p) {
    if (progress) progress(p);
  };

  if (cancelled()) return fail(CANCELLED);
  if (auto checked = check_template_numbers(t); !checked) return tl::unexpected(checked.error());
  // The photos are decoded and resampled on other cores while the stages before theirs run;
  // the image stage then places them in list order.
  const PageFrame frame = page_frame(t.margins);
  // Every early return below destroys the pipeline, which marks its work abandoned and waits for
  // the helpers it posted to end.
  ImagePipeline images(t.image_elements, frame.usable_width, helpers, image_helpers());
  report(5);
  // A 210 × 297 mm page with a single layer; the sizes match the A4 constants of the frame.
  Document document("Template", 210, 297, "Layer 1");
  if (cancelled()) return fail(CANCELLED);
  report(15);
  if (auto lines = draw_ruled_lines(document, t, frame); !lines) return tl::unexpected(lines.error());
  if (cancelled()) return fail(CANCELLED);
  report(30);

  const float left_mm = frame.left_edge / PT_PER_MM;
  const float bottom_mm = frame.bottom_edge / PT_PER_MM;
  // Counting from 1 makes the last element report the band's end: two codes give 38 and then 45.
  for (std::size_t k = 1; k <= t.qr_codes.size(); ++k) {
    if (auto r = qr_step(document, t.qr_codes[k - 1], left_mm, bottom_mm); !r) return tl::unexpected(r.error());
    if (auto r = document_status(document); !r) return tl::unexpected(r.error());
    if (cancelled()) return fail(CANCELLED);
    report(progress_percent(30, 15, k, t.qr_codes.size()));
  }
  // With no codes, progress jumps straight to the end of the band.
  if (t.qr_codes.empty()) report(45);

  for (std::size_t k = 1; k <= t.text_elements.size(); ++k) {
    // Text placement takes the frame edges in points, whereas QR codes and images take
    // millimetres.
    if (auto r = add_text_element(document, t.text_elements[k - 1], frame.bottom_edge, frame.left_edge); !r) {
      return tl::unexpected(r.error());
    }
    if (cancelled()) return fail(CANCELLED);
    report(progress_percent(45, 15, k, t.text_elements.size()));
  }
  if (t.text_elements.empty()) report(60);

  for (std::size_t k = 1; k <= t.image_elements.size(); ++k) {
    // Images are taken in list order; take() waits for a helper's result or prepares the image on
    // this thread.
    auto prepared = images.take(k - 1);
    if (!prepared) return tl::unexpected(prepared.error());
    if (auto r = place_prepared_image(document, *prepared, t.image_elements[k - 1].position, left_mm, bottom_mm); !r) {
      return tl::unexpected(r.error());
    }
    if (auto r = document_status(document); !r) return tl::unexpected(r.error());
    if (cancelled()) return fail(CANCELLED);
    report(progress_percent(60, 20, k, t.image_elements.size()));
  }
  if (t.image_elements.empty()) report(80);

  if (t.watermark) {
    if (auto r = add_watermark(document, *t.watermark); !r) return tl::unexpected(r.error());
    if (cancelled()) return fail(CANCELLED);
  }
  // 90 is reported whether or not there is a watermark.
  report(90);
  if (cancelled()) return fail(CANCELLED);

  VectorSink sink;
  {
    BufferedWriter buffered(sink);
    if (auto saved = document.save(buffered); !saved) return tl::unexpected(format_save_error(saved.error()));
    if (auto flushed = buffered.finish(); !flushed) return tl::unexpected(format_flush_error(flushed.error()));
  }
  report(100);
  return std::move(sink.bytes());
}

}  // namespace pagemint::pdf
