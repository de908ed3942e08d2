#pragma once
// The PDF composer: one TemplateData in, the bytes of a one-page A4 PDF out. It draws the ruled
// lines, the QR codes, the text elements, the images and the watermark in that order, checks for
// cancellation after every stage and element, and reports its progress as a percentage.

#include <cstdint>
#include <functional>
#include <vector>

#include "pdf/writer.hpp"
#include "records/records.hpp"
#include "util/elastic_pool.hpp"
#include "util/result.hpp"

namespace pagemint::pdf {

// Answers true when the generation must stop. Called on the composing thread.
using CancelCheck = std::function<bool()>;
// Takes a percentage 0..100; must return quickly.
using ProgressReporter = std::function<void(std::uint8_t)>;

// Enough to rule the whole usable area of the page for any spacing down to 0.0001 mm, and a
// bound on the work when the spacing is tiny or the margins are huge.
inline constexpr std::uint64_t MAX_RULED_LINES = 3'000'000;

// The photos are prepared ahead on jobs posted to `helpers`, several at once; without a pool, each
// in its turn on the calling thread.
Result<std::vector<std::uint8_t>> generate_pdf_document(const records::TemplateData& template_data,
                                                        CancelCheck cancel, ProgressReporter progress,
                                                        util::ElasticPool* helpers = nullptr);

// The page frame in composer points (single precision).
struct PageFrame {
  float left_edge = 0;
  float usable_width = 0;
  float top_edge = 0;
  float bottom_edge = 0;
};
PageFrame page_frame(const records::Margins& margins);

// Draws the ruled writing lines inside the frame.
Result<void> draw_ruled_lines(Document& document, const records::TemplateData& template_data,
                              const PageFrame& frame);

// base + span × k / n in double precision, rounded half away from zero and clamped to 0..100.
std::uint8_t progress_percent(double base, double span, std::size_t k, std::size_t n);

// Refuses a template holding a number beyond single precision (it would reach the PDF as an
// infinity).
Result<void> check_template_numbers(const records::TemplateData& template_data);

ErrorMessage format_save_error(const ErrorMessage& cause);
ErrorMessage format_flush_error(const ErrorMessage& cause);

}  // namespace pagemint::pdf
