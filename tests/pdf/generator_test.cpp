// The composer's pipeline: stage order, progress, cancellation, ruled lines, refusals, and the
// finished documents as outside tools see them.

#include "pdf/generator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <thread>

#include "pdf/geometry.hpp"
#include "support.hpp"

namespace pagemint::pdf {
namespace {

using testing::empty_template;

// Fills every QR option the composer reads. `x` lets the progress cases spread several codes 10 mm
// apart.
records::QRCodeElement qr_element(std::string data, double x = 0, double y = 0) {
  records::QRCodeElement e;
  e.options.data = std::move(data);
  e.options.size = 120;
  e.options.foreground_color = {0, 0, 0};
  e.options.background_color = {255, 255, 255};
  e.options.error_correction = "M";
  e.options.shape = "square";
  e.position = {x, y};
  return e;
}

// A solid red PNG of w×h pixels, left at the default position.
records::ImageElement image_element(std::uint32_t w, std::uint32_t h) {
  records::ImageElement e;
  e.image_data = testing::solid_png(w, h, {200, 40, 40});
  return e;
}

records::TextElement text_element(std::string text, std::string font = "Helvetica") {
  records::TextElement e;
  e.text = std::move(text);
  e.font = std::move(font);
  e.font_size = 12;
  e.color = {0, 0, 0};
  e.position = {10, 10};
  return e;
}

// Collects the composer's result, every progress value it reported, and how many times it called
// the cancel check.
struct Composed {
  Result<std::vector<std::uint8_t>> result;
  std::vector<int> reports;
  int checks = 0;
};

// Runs the composer; the cancel check answers true from its `cancel_from`-th call on (0: never).
Composed compose(const records::TemplateData& t, int cancel_from = 0) {
  // The result starts as an empty failure and is overwritten by the call.
  Composed run{fail(""), {}, 0};
  // The check counts every call, even when cancellation is off. With cancel_from 3 it answers
  // false, false, true.
  run.result = generate_pdf_document(
      t, [&] { return ++run.checks >= cancel_from && cancel_from > 0; },
      [&](std::uint8_t p) { run.reports.push_back(p); });
  return run;
}

struct ProgressCase {
  const char* name;
  int qr_codes, texts, images;
  bool watermark;
  std::vector<int> reports;
};

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, ReportsEachStepInOrder) {
  const auto& c = GetParam();
  auto t = empty_template();
  for (int i = 0; i < c.qr_codes; ++i) t.qr_codes.push_back(qr_element("code " + std::to_string(i), 10.0 * i));
  for (int i = 0; i < c.texts; ++i) t.text_elements.push_back(text_element("line " + std::to_string(i)));
  for (int i = 0; i < c.images; ++i) t.image_elements.push_back(image_element(8, 8));
  if (c.watermark) t.watermark = records::Watermark{"DRAFT", 40, {200, 200, 200}, 0.5, 45};
  Composed run = compose(t);
  // The report list must match exactly, and an empty judge_pdf answer means the outside check
  // found nothing wrong.
  ASSERT_TRUE(run.result) << run.result.error().message;
  EXPECT_EQ(run.reports, c.reports);
  EXPECT_EQ(testing::judge_pdf(*run.result), "");
}

// The fixed steps are 5, 15, 30, 45, 60, 80, 90 and 100. QR codes split 30→45: three give 35, 40,
// 45, and two give 37.5 → 38, then 45. Images split 60→80: three give 66.7 → 67, 73.3 → 73, 80.
// Two texts split 45→60 as 52.5 → 53, then 60. The last element's report takes the place of the
// stage's own step.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, Progress,
    ::testing::Values(ProgressCase{"empty", 0, 0, 0, false, {5, 15, 30, 45, 60, 80, 90, 100}},
                      ProgressCase{"three_qr_codes", 3, 0, 0, false, {5, 15, 30, 35, 40, 45, 60, 80, 90, 100}},
                      ProgressCase{"two_qr_codes", 2, 0, 0, false, {5, 15, 30, 38, 45, 60, 80, 90, 100}},
                      ProgressCase{"three_images", 0, 0, 3, false, {5, 15, 30, 45, 60, 67, 73, 80, 90, 100}},
                      ProgressCase{"texts_and_watermark", 0, 2, 0, true, {5, 15, 30, 45, 53, 60, 80, 90, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CancelCase {
  const char* name;
  int images;
  bool watermark;
  int cancel_from;  // the check call that first answers true
  std::vector<int> reports;
};

class Cancellation : public ::testing::TestWithParam<CancelCase> {};

TEST_P(Cancellation, StopsAtTheNextCheckWithoutFurtherReports) {
  const auto& c = GetParam();
  auto t = empty_template();
  for (int i = 0; i < c.images; ++i) t.image_elements.push_back(image_element(8, 8));
  if (c.watermark) t.watermark = records::Watermark{"DRAFT", 40, {200, 200, 200}, 0.5, 45};
  Composed run = compose(t, c.cancel_from);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().message, "PDF generation was cancelled");
  EXPECT_EQ(run.reports, c.reports);
  // The check count must equal cancel_from, so nothing calls the check again after it first
  // answers true.
  EXPECT_EQ(run.checks, c.cancel_from);
}

// With five images and cancel_from 6, checks 4 and 5 follow the first two images, each adding 20/5
// = 4 (64, 68), and check 6 stops the third. When cancelled before the call, there are no reports
// at all.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, Cancellation,
    ::testing::Values(
        // Checks: 1 before anything, 2 after creating, 3 after the lines, then one per element.
        CancelCase{"before_the_call", 0, false, 1, {}},
        CancelCase{"during_third_of_five_images", 5, false, 6, {5, 15, 30, 45, 60, 64, 68}},
        CancelCase{"after_the_watermark", 0, true, 4, {5, 15, 30, 45, 60, 80}},
        CancelCase{"before_saving", 0, true, 5, {5, 15, 30, 45, 60, 80, 90}}),
    [](const auto& info) { return std::string(info.param.name); });

// The y of every ruled line in millimetres below the page's top edge, read from the content.
struct Rules {
  // One entry per "m" line: the line's y, turned into millimetres below the 297 mm top edge.
  std::vector<double> from_top_mm;
  // One entry per "l" line: the x where that line starts and the x where it ends.
  std::vector<std::pair<double, double>> x_mm;
};
Rules rules_of(std::string_view content) {
  Rules r;
  std::istringstream in{std::string(content)};
  std::string line;
  double x0 = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    double x = 0, y = 0;
    std::string op;
    // Only lines of the form "x y op" get through. A line such as "0 0 0 RG" parses x and y, but
    // its op is "0", so it is ignored.
    if (!(words >> x >> y >> op)) continue;
    if (op == "m") {
      r.from_top_mm.push_back(297 - y / WRITER_PT_PER_MM);
      x0 = x;
    } else if (op == "l") {
      // Pairs the end x with the x of the preceding "m", which gives each rule's horizontal
      // extent.
      r.x_mm.emplace_back(x0 / WRITER_PT_PER_MM, x / WRITER_PT_PER_MM);
    }
  }
  return r;
}

struct LinesCase {
  const char* name;
  double spacing;
  records::Margins margins;
  std::optional<double> start, end;
  std::size_t count;
  double first_from_top, last_from_top;
};

class RuledLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(RuledLines, LieWhereTheSpacingPutsThem) {
  const auto& c = GetParam();
  auto t = empty_template();
  t.line_spacing = c.spacing;
  t.margins = c.margins;
  t.line_start_offset = c.start;
  t.line_end_offset = c.end;
  Document doc("Template", 210, 297, "Layer 1");
  ASSERT_TRUE(draw_ruled_lines(doc, t, page_frame(t.margins)));
  // Every ruled page starts by setting black stroking and a 0.5 point width.
  EXPECT_TRUE(doc.content().starts_with("0 0 0 RG\n0.5 w\n")) << doc.content().substr(0, 40);
  Rules rules = rules_of(doc.content());
  ASSERT_EQ(rules.from_top_mm.size(), c.count);
  if (c.count == 0) return;
  EXPECT_NEAR(rules.from_top_mm.front(), c.first_from_top, 1e-3);
  EXPECT_NEAR(rules.from_top_mm.back(), c.last_from_top, 1e-3);
  // Every rule must run from the left margin to 210 mm minus the right margin.
  for (auto [from, to] : rules.x_mm) {
    EXPECT_NEAR(from, c.margins.left, 1e-3);
    EXPECT_NEAR(to, 210 - c.margins.right, 1e-3);
  }
}

// With 20 mm margins and 10 mm spacing, the usable height is 257 mm, giving floor(257 / 10) = 25
// rules at 20, 30, … 260. A 30 mm end offset leaves 227 mm, giving 22 rules ending at 230. A zero,
// negative, NaN, infinite or oversized spacing gives no rules.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, RuledLines,
    ::testing::Values(
        LinesCase{"margins_20_spacing_10", 10, {20, 20, 20, 20}, {}, {}, 25, 20, 260},
        LinesCase{"start_offset_lowers_the_first", 10, {20, 20, 15, 25}, 5.0, 0.0, 25, 25, 265},
        LinesCase{"end_offset_raises_the_last", 10, {20, 20, 20, 20}, 0.0, 30.0, 22, 20, 230},
        LinesCase{"offsets_fill_the_height_exactly", 10, {0, 0, 0, 0}, 297.0, 0.0, 0, 0, 0},
        LinesCase{"spacing_above_the_height", 300, {20, 20, 20, 20}, {}, {}, 0, 0, 0},
        LinesCase{"negative_spacing", -10, {20, 20, 20, 20}, {}, {}, 0, 0, 0},
        LinesCase{"zero_spacing", 0, {20, 20, 20, 20}, {}, {}, 0, 0, 0},
        LinesCase{"nan_spacing", NAN, {20, 20, 20, 20}, {}, {}, 0, 0, 0},
        LinesCase{"infinite_spacing", INFINITY, {20, 20, 20, 20}, {}, {}, 0, 0, 0},
        // So small that the quotient is infinite in single precision.
        LinesCase{"subnormal_spacing", 1e-45, {20, 20, 20, 20}, {}, {}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The last rule of a content stream, in mm from the top of the page, and how many rules it has.
struct RuleTail {
  // Count of " l\n" occurrences, that is, of drawn rules.
  std::size_t count = 0;
  // The y of the last " m\n" line, in mm below the top edge.
  double last_from_top = 0;
};
RuleTail rule_tail(std::string_view content) {
  RuleTail tail;
  for (std::size_t at = content.find(" l\n"); at != std::string_view::npos; at = content.find(" l\n", at + 3)) {
    ++tail.count;
  }
  std::size_t m = content.rfind(" m\n");
  if (m == std::string_view::npos) return tail;
  // If the last "m" line were the first line, rfind gives npos, and npos + 1 wraps to 0, so the
  // substring would still start at the beginning of the content.
  std::size_t line_start = content.rfind('\n', m);
  std::istringstream words{std::string(content.substr(line_start + 1, m - line_start - 1))};
  double x = 0, y = 0;
  words >> x >> y;
  tail.last_from_top = 297 - y / WRITER_PT_PER_MM;
  return tail;
}

// Every spacing above 0 rules the whole usable height, 20 mm to 277 mm from the top: the last
// rule is within one spacing of the bottom margin.
class FineRuledLines : public ::testing::TestWithParam<double> {};

TEST_P(FineRuledLines, ReachTheBottomOfTheUsableArea) {
  const double spacing = GetParam();
  auto t = empty_template();
  t.line_spacing = spacing;
  Document doc("Template", 210, 297, "Layer 1");
  const PageFrame frame = page_frame(t.margins);
  ASSERT_TRUE(draw_ruled_lines(doc, t, frame));
  const float usable = frame.top_edge - frame.bottom_edge;
  // The expected count is the usable height in points divided by the spacing in points, floored,
  // all in single precision.
  const auto expected = static_cast<std::size_t>(std::floor(usable / (static_cast<float>(spacing) * PT_PER_MM)));
  RuleTail tail = rule_tail(doc.content());
  EXPECT_EQ(tail.count, expected);
  // This lower bound allows one rule fewer than 257 / spacing, to absorb float rounding.
  EXPECT_GE(tail.count, static_cast<std::size_t>(257 / spacing) - 1);
  EXPECT_LE(tail.last_from_top, 277 + 1e-3);
  // The last rule may sit at most two spacings (plus 0.01 mm) above 277 mm, and never below it.
  EXPECT_GE(tail.last_from_top, 277 - 2 * spacing - 0.01);
  // Per-line parsing runs only for spacings of 0.05 mm and up. Below that, only the count and the
  // last rule are checked.
  if (spacing >= 0.05) {
    Rules rules = rules_of(doc.content());
    ASSERT_EQ(rules.from_top_mm.size(), expected);
    EXPECT_NEAR(rules.from_top_mm.front(), 20, 1e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(Pipeline, FineRuledLines, ::testing::Values(5.0, 1.0, 0.5, 0.1, 0.05, 0.01, 0.0001),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores.
                           // std::to_string prints six decimals, so 0.0001 becomes
                           // "spacing_0_000100".
                           std::string name = "spacing_" + std::to_string(info.param);
                           for (char& c : name) c = c == '.' ? '_' : c;
                           return name;
                         });

TEST(RuledLinesCap, BoundsASpacingTooSmallToDraw) {
  auto t = empty_template();
  // A spacing of 1e-30 mm would ask for an astronomical number of rules. Exactly MAX_RULED_LINES
  // are drawn instead.
  t.line_spacing = 1e-30;
  Document doc("Template", 210, 297, "Layer 1");
  ASSERT_TRUE(draw_ruled_lines(doc, t, page_frame(t.margins)));
  EXPECT_EQ(rule_tail(doc.content()).count, MAX_RULED_LINES);
}

struct RefusalCase {
  const char* name;
  std::function<void(records::TemplateData&)> change;
  const char* message;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, EndTheCallWithOneSentence) {
  auto t = empty_template();
  GetParam().change(t);
  Composed run = compose(t);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().message, GetParam().message);
}

// The offsets add up as shown in the messages: 200 + 100 = 300 and 12.5 + 250 = 262.5, both above
// the 257 mm usable height. 1e39 and -5e38 lie outside single precision, so the message names the
// field. 3e38 fits a float, but adding the page offset overflows, which gives the generic message.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, Refusals,
    ::testing::Values(
        RefusalCase{"offsets_beyond_the_height",
                    [](auto& t) {
                      t.line_start_offset = 200;
                      t.line_end_offset = 100;
                    },
                    "Line offsets (300mm total) exceed usable page height (257mm)"},
        RefusalCase{"fractional_offsets",
                    [](auto& t) {
                      t.line_start_offset = 12.5;
                      t.line_end_offset = 250;
                    },
                    "Line offsets (262.5mm total) exceed usable page height (257mm)"},
        RefusalCase{"empty_qr_data", [](auto& t) { t.qr_codes.push_back(qr_element("")); },
                    "QR code data cannot be empty"},
        RefusalCase{"margin_beyond_single_precision", [](auto& t) { t.margins.left = 1e39; },
                    "Template value margins.left (1e+39) is too large for a PDF page"},
        RefusalCase{"text_position_beyond_single_precision",
                    [](auto& t) {
                      t.text_elements.push_back(text_element("x"));
                      t.text_elements[0].position.y = -5e38;
                    },
                    "Template value text_elements[0].position.y (-5e+38) is too large for a PDF page"},
        RefusalCase{"sum_that_overflows_on_the_page",
                    [](auto& t) {
                      t.text_elements.push_back(text_element("x"));
                      t.text_elements[0].position.x = 3e38;
                    },
                    "A page coordinate is beyond the range a PDF can hold: a template value is too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// Values far beyond a page but within single precision are not refused: the composer validates no
// field, and every number it writes for them is one a reader holds (qpdf's and mutool's checks).
struct HugeValueCase {
  const char* name;
  std::function<void(records::TemplateData&)> change;
};

class HugeValues : public ::testing::TestWithParam<HugeValueCase> {};

TEST_P(HugeValues, GiveAValidDocument) {
  auto t = empty_template();
  GetParam().change(t);
  // Both callbacks may be null, and the composition still completes.
  auto pdf = generate_pdf_document(t, nullptr, nullptr);
  ASSERT_TRUE(pdf) << pdf.error().message;
  EXPECT_EQ(testing::judge_pdf(*pdf), "");
}

// Each value stays within single precision, so none hits the refusals above, yet every one still
// lies far off the page.
INSTANTIATE_TEST_SUITE_P(
    Numbers, HugeValues,
    ::testing::Values(
        HugeValueCase{"text_x_1e20",
                      [](auto& t) {
                        t.text_elements.push_back(text_element("x"));
                        t.text_elements[0].position.x = 1e20;
                      }},
        HugeValueCase{"text_y_minus_3e9",
                      [](auto& t) {
                        t.text_elements.push_back(text_element("x"));
                        t.text_elements[0].position.y = -3e9;
                      }},
        HugeValueCase{"font_size_1e20",
                      [](auto& t) {
                        t.text_elements.push_back(text_element("x"));
                        t.text_elements[0].font_size = 1e20;
                      }},
        HugeValueCase{"watermark_opacity_1e20",
                      [](auto& t) { t.watermark = records::Watermark{"SAMPLE", 40, {10, 20, 30}, 1e20, 45}; }},
        HugeValueCase{"watermark_font_size_1e20",
                      [](auto& t) { t.watermark = records::Watermark{"SAMPLE", 1e20, {10, 20, 30}, 0.5, 45}; }},
        HugeValueCase{"left_margin_minus_1e30", [](auto& t) { t.margins.left = -1e30; }},
        HugeValueCase{"right_margin_minus_1e30", [](auto& t) { t.margins.right = -1e30; }},
        HugeValueCase{"top_margin_minus_1e30", [](auto& t) { t.margins.top = -1e30; }},
        HugeValueCase{"bottom_margin_minus_1e30", [](auto& t) { t.margins.bottom = -1e30; }},
        HugeValueCase{"left_margin_1e38", [](auto& t) { t.margins.left = 1e38; }},
        HugeValueCase{"right_margin_1e38", [](auto& t) { t.margins.right = 1e38; }},
        HugeValueCase{"image_x_1e20",
                      [](auto& t) {
                        t.image_elements.push_back(image_element(8, 8));
                        t.image_elements[0].position.x = 1e20;
                      }},
        HugeValueCase{"qr_y_1e20",
                      [](auto& t) {
                        t.qr_codes.push_back(qr_element("huge"));
                        t.qr_codes[0].position.y = 1e20;
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Concurrency, CompositionsAtOnceGiveTheSameDocumentAsOneAlone) {
  testing::ScratchDir dir;
  dir.write("fonts/Parallel-Sans-400-normal.ttf", testing::read_file(testing::system_test_font()));
  testing::WorkingDir cwd(dir.path());
  auto t = empty_template();
  t.qr_codes.push_back(qr_element("parallel"));
  // All six texts use the custom family, so the threads contend for the same font cache entry.
  for (int i = 0; i < 6; ++i) t.text_elements.push_back(text_element("Text " + std::to_string(i), "Parallel Sans"));
  t.image_elements.push_back(image_element(40, 30));
  auto alone = generate_pdf_document(t, nullptr, nullptr);
  ASSERT_TRUE(alone) << alone.error().message;
  // The vector is sized before any thread starts, so the element references the threads capture
  // stay valid.
  std::vector<Result<std::vector<std::uint8_t>>> results(3, fail(""));
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] { result = generate_pdf_document(t, nullptr, nullptr); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error().message;
    // Each concurrent result must be byte-identical to the single run.
    EXPECT_EQ(*result, *alone);
  }
}

TEST(Numbers, MessagesUseTheShortestFloatDigitsWithoutExponent) {
  struct Case {
    float value;
    const char* text;
  };
  // No exponent is ever used: 3e38 is written in full and 1.5e-7 as 0.00000015. Negative zero
  // keeps its sign.
  for (auto [value, text] : {Case{300, "300"}, Case{12.5f, "12.5"}, Case{0.1f, "0.1"}, Case{-0.0f, "-0"},
                             Case{3e38f, "300000000000000000000000000000000000000"}, Case{1.5e-7f, "0.00000015"},
                             Case{257.00003f, "257.00003"}}) {
    EXPECT_EQ(shortest(value), text);
  }
  struct Pixels {
    float value;
    std::uint32_t pixels;
  };
  // Negative and NaN values give 0. Fractions are cut off, so 377.95 → 377 and 0.99 → 0. 5e9
  // exceeds the uint32 range and comes back as 4294967295.
  for (auto [value, pixels] : {Pixels{-1, 0}, Pixels{std::nanf(""), 0}, Pixels{377.95f, 377},
                               Pixels{5e9f, 4294967295u}, Pixels{0.99f, 0}}) {
    EXPECT_EQ(to_pixels(value), pixels) << value;
  }
}

// Dark rows of a 100 dpi render of the lines-only page, inside the usable width.
TEST(RenderedPage, HasDarkRowsExactlyAtTheRules) {
  testing::ScratchDir dir;
  auto result = generate_pdf_document(empty_template(), nullptr, nullptr);
  ASSERT_TRUE(result) << result.error().message;
  auto pdf = dir.write("lines.pdf", *result);
  image::Image page = testing::render_page(pdf, 100);
  // At 100 dpi, A4 measures 210 / 25.4 × 100 = 826.8 → 827 by 297 / 25.4 × 100 = 1169.3 → 1170
  // pixels.
  ASSERT_EQ(page.width, 827u);
  ASSERT_EQ(page.height, 1170u);
  const std::uint32_t x = page.width / 2;
  std::vector<std::uint32_t> expected;
  // Rule i lies 20 + 10i mm from the top; for example, i = 0 gives 78.74 → row 78.
  for (int i = 0; i < 25; ++i) expected.push_back(static_cast<std::uint32_t>((20 + 10 * i) / 25.4 * 100));
  for (std::uint32_t y = 0; y < page.height; ++y) {
    std::uint8_t v = page.pixels[(std::size_t{y} * page.width + x) * page.channels];
    bool near_rule = false;
    // A row counts as near a rule when it is within one pixel of it. Every other row in the middle
    // column must be light.
    for (auto row : expected) near_rule = near_rule || (y + 1 >= row && y <= row + 1);
    if (!near_rule) {
      EXPECT_GT(v, 200) << "row " << y << " should be blank";
    }
  }
  for (auto row : expected) {
    std::uint8_t darkest = 255;
    // The darkest of the three rows around each expected rule must be dark, which allows for
    // antialiasing spreading the line.
    for (std::uint32_t y = row - 1; y <= row + 1; ++y) {
      darkest = std::min(darkest, page.pixels[(std::size_t{y} * page.width + x) * page.channels]);
    }
    EXPECT_LT(darkest, 128) << "no rule near row " << row;
  }
  // Nothing outside the margins: the first column of the usable width starts at 20 mm.
  const std::uint32_t margin_x = static_cast<std::uint32_t>(19.0 / 25.4 * 100);
  std::uint8_t v = page.pixels[(std::size_t{expected[0]} * page.width + margin_x) * page.channels];
  EXPECT_GT(v, 200);
}

}  // namespace
}  // namespace pagemint::pdf
