/*
 * Tests the colour tracer end to end: logos drawn in memory are traced to SVG text, each line is
 * checked against the exact document form, and librsvg renders the text back so compare can score
 * how closely the paths reproduce the source. Parameterised suites cover degenerate sizes, the
 * sixteen-pixel patch minimum, the transparency-key threshold, the key colour search, per-logo
 * fidelity bounds and thin lines. A fixture gives trace_file a fresh temporary folder in SetUp,
 * removed in TearDown, so the tests can check the written file, its permissions and the refused
 * cases.
 */
#include "trace/tracer.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "image/image.hpp"
#include "trace/cluster.hpp"
#include "trace/svg_judge.hpp"

namespace pagemint::trace {
namespace {

using testing_logos::Logo;
using testing_logos::Rgba;

// Tracing failure is a non-fatal expectation here: the error message is recorded and an empty
// string comes back, which expect_svg_form then rejects at its first assertion.
std::string trace_logo(const Logo& logo) {
  auto svg = trace_rgba({logo.pixels, logo.width, logo.height});
  EXPECT_TRUE(svg) << svg.error().message;
  return svg ? *svg : std::string();
}

// getline drops the trailing newline without yielding an empty last element, so for a document
// ending in "</svg>\n" the last entry is "</svg>" itself.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line of a traced document in the exact form callers rely on.
void expect_svg_form(const std::string& svg, std::uint32_t w, std::uint32_t h) {
  // An ASSERT in a void helper ends only this helper, not the calling test; later EXPECTs in the
  // test still run.
  ASSERT_FALSE(svg.empty());
  EXPECT_EQ(svg.back(), '\n');
  auto lines = lines_of(svg);
  // The three header lines plus the closing tag are the minimum; a document with no paths has
  // exactly four lines.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], R"(<?xml version="1.0" encoding="UTF-8"?>)");
  EXPECT_EQ(lines[1], "<!-- Generator: Pagemint colour tracer -->");
  EXPECT_EQ(lines[2], "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
                          "\" height=\"" + std::to_string(h) + "\">");
  EXPECT_EQ(lines.back(), "</svg>");
  // A number is an integer with no leading zero and at most two decimals, the last one nonzero:
  // "1.33", "0.5" and "-4" match, while "1.50", "01" and "2." do not.
  const std::string num = R"((?:-?(?:0|[1-9]\d*)(?:\.\d?[1-9])?))";
  // A path line starts its first subpath at M0 0, so coordinates are local to the translate. It
  // has cubic segments of six space-terminated numbers, closes with "Z ", may add further
  // M-started subpaths, and ends with an upper-case six-digit hex fill.
  const std::regex path("\t<path d=\"M0 0 (?:C(?:" + num + " ){6})*Z (?:M(?:" + num + " ){2}(?:C(?:" + num +
                        " ){6})*Z )*\" fill=\"#[0-9A-F]{6}\" transform=\"translate\\(" + num + "," + num + "\\)\"/>");
  // Only the lines between the three header lines and the closing tag are matched as paths.
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
    // The trace is cut to 120 characters so that a failing long path does not flood the output.
    SCOPED_TRACE(lines[i].substr(0, 120));
    EXPECT_TRUE(std::regex_match(lines[i], path));
  }
}

// Fills are collected in document order, and the tests compare them as ordered lists, so the order
// in which paths are written is part of what is checked.
std::vector<std::string> fills_of(const std::string& svg) {
  std::vector<std::string> fills;
  std::regex fill("fill=\"(#[0-9A-F]{6})\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), fill); it != std::sregex_iterator(); ++it)
    fills.push_back((*it)[1]);
  return fills;
}

// The 6x4 red rectangle at (2,3) becomes a path translated to (2,3). Each straight edge is a cubic
// with control points at thirds, for example 6/3 = 2 gives "C2 0 4 0 6 0", and 4/3 prints as 1.33.
// The white ground comes first as the full 12x12 square.
TEST(TraceForm, SmallLogoGivesExactDocument) {
  Logo logo(12, 12, testing_logos::WHITE);
  logo.paint(testing_logos::rect(2, 3, 8, 7), {255, 0, 0, 255});
  EXPECT_EQ(trace_logo(logo),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!-- Generator: Pagemint colour tracer -->\n"
            "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\">\n"
            "\t<path d=\"M0 0 C4 0 8 0 12 0 C12 4 12 8 12 12 C8 12 4 12 0 12 C0 8 0 4 0 0 Z \" fill=\"#FFFFFF\" "
            "transform=\"translate(0,0)\"/>\n"
            "\t<path d=\"M0 0 C2 0 4 0 6 0 C6 1.33 6 2.67 6 4 C4 4 2 4 0 4 C0 2.67 0 1.33 0 0 Z \" fill=\"#FF0000\" "
            "transform=\"translate(2,3)\"/>\n"
            "</svg>\n");
}

// The clear ground yields no path. The 30x30 green square sits at translate (5,5), and the 10x10
// hole at (15,15) becomes a second subpath at 10..20 in local units, running right, up, left and
// down, the opposite turn to the outer square.
TEST(TraceForm, HoleOverTransparencyIsASecondSubpath) {
  Logo logo(40, 40, testing_logos::CLEAR);
  logo.paint(testing_logos::rect(5, 5, 35, 35), {0, 128, 0, 255});
  logo.cut(testing_logos::rect(15, 15, 25, 25));
  std::string svg = trace_logo(logo);
  expect_svg_form(svg, 40, 40);
  EXPECT_NE(svg.find("<path d=\"M0 0 C10 0 20 0 30 0 C30 10 30 20 30 30 C20 30 10 30 0 30 C0 20 0 10 0 0 Z M10 20 C13.33 20 16.67 20 20 20 C20 16.67 20 13.33 20 10 C16.67 10 13.33 10 10 10 C10 13.33 10 16.67 10 20 Z \""),
            std::string::npos)
      << svg;
  EXPECT_EQ(fills_of(svg), std::vector<std::string>{"#008000"});
}

// fills lists the expected fill colours in document order; an empty list means no path at all.
struct ShapeCase {
  const char* name;
  std::uint32_t w, h;
  Rgba fill;
  std::vector<std::string> fills;
};
class OddShapes : public testing::TestWithParam<ShapeCase> {};
TEST_P(OddShapes, TraceIntoDocumentsLibrsvgDraws) {
  const auto& c = GetParam();
  Logo logo(c.w, c.h, c.fill);
  std::string svg = trace_logo(logo);
  expect_svg_form(svg, c.w, c.h);
  EXPECT_EQ(fills_of(svg), c.fills);
  EXPECT_TRUE(testing_logos::render_svg(svg, c.w, c.h));
}
// A one-pixel column or row still gives a path, a fully transparent image gives none, and 5x3 = 15
// pixels falls below sixteen. Every case must also be a document librsvg accepts.
INSTANTIATE_TEST_SUITE_P(
    Trace, OddShapes,
    testing::Values(ShapeCase{"one_column", 1, 40, {9, 8, 7, 255}, {"#090807"}},
                    ShapeCase{"one_row", 40, 1, {9, 8, 7, 255}, {"#090807"}},
                    ShapeCase{"fully_transparent", 30, 30, {255, 0, 0, 0}, {}},
                    ShapeCase{"below_sixteen", 5, 3, {1, 2, 3, 255}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 1x1 and 3x3 (9 pixels) both fall under the sixteen-pixel minimum, leaving only the header and
// closing tag.
TEST(TraceForm, EmptyAndTinyImagesGiveNoPaths) {
  for (std::uint32_t side : {1u, 3u}) {
    Logo logo(side, side, {255, 0, 0, 255});
    std::string svg = trace_logo(logo);
    expect_svg_form(svg, side, side);
    EXPECT_TRUE(fills_of(svg).empty());
  }
}

struct SpeckCase {
  const char* name;
  std::uint32_t w, h;
  bool present;
};
class Specks : public testing::TestWithParam<SpeckCase> {};
// 3x3 = 9 and 3x5 = 15 vanish while 4x4 = 16 and 2x8 = 16 stay, so the rule counts pixels, not
// side lengths.
TEST_P(Specks, OnlyPatchesOfSixteenPixelsOrMoreStay) {
  const auto& c = GetParam();
  Logo logo(32, 32, testing_logos::WHITE);
  logo.paint(testing_logos::rect(10, 10, 10 + c.w, 10 + c.h), {0, 0, 255, 255});
  std::string svg = trace_logo(logo);
  expect_svg_form(svg, 32, 32);
  std::vector<std::string> expected{"#FFFFFF"};
  if (c.present) expected.push_back("#0000FF");
  EXPECT_EQ(fills_of(svg), expected);
}
INSTANTIATE_TEST_SUITE_P(Trace, Specks,
                         testing::Values(SpeckCase{"speck3x3", 3, 3, false}, SpeckCase{"strip3x5", 3, 5, false},
                                         SpeckCase{"square4x4", 4, 4, true}, SpeckCase{"strip2x8", 2, 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct KeyRowCase {
  const char* name;
  std::uint32_t clear_in_top_row;
  bool keyed;
};
class KeyThreshold : public testing::TestWithParam<KeyRowCase> {};
TEST_P(KeyThreshold, KeysOnceSampledRowsHoldFourTenthsOfTheWidth) {
  // 10 wide: the threshold is 0.2 * 2 * 10 = 4 transparent pixels over the five sampled rows.
  Logo logo(10, 20, {10, 20, 30, 255});
  // Only row 0 loses pixels here: three clear pixels stay under the threshold of four, and four or
  // ten reach it.
  for (std::uint32_t x = 0; x < GetParam().clear_in_top_row; ++x) logo.set(x, 0, testing_logos::CLEAR);
  logo.set(9, 1, testing_logos::CLEAR);  // row 1 is not sampled
  // needs_key takes the same pixel view as trace_rgba, so the decision is tested without tracing.
  EXPECT_EQ(detail::needs_key({logo.pixels, logo.width, logo.height}), GetParam().keyed);
}
INSTANTIATE_TEST_SUITE_P(Trace, KeyThreshold,
                         testing::Values(KeyRowCase{"three", 3, false}, KeyRowCase{"four", 4, true},
                                         KeyRowCase{"whole_row", 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The logo's transparent margins make it keyed, and all six fixed candidates are in use, so
// find_key_color has to go past them.
TEST(TraceKeying, LogoUsingAllSixFixedKeyColoursStillTraces) {
  const Rgba colours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                           {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  Logo logo(60, 40, testing_logos::CLEAR);
  for (int k = 0; k < 6; ++k) logo.paint(testing_logos::rect(k * 10, 10, k * 10 + 10, 30), colours[k]);
  auto key = detail::find_key_color({logo.pixels, logo.width, logo.height});
  ASSERT_TRUE(key);
  // Keys are packed as 0xRRGGBB; red {255,0,0} is 0xFF0000.
  for (const Rgba& c : colours) EXPECT_NE(*key, (std::uint32_t{c.r} << 16) | (c.g << 8) | c.b);
  std::string svg = trace_logo(logo);
  expect_svg_form(svg, 60, 40);
  EXPECT_EQ(fills_of(svg),
            (std::vector<std::string>{"#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#00FFFF", "#FF00FF"}));
}

TEST(TraceKeying, FailsOnlyWhenEveryCandidateOccurs) {
  // Every colour once, under one fully transparent row that makes the image keyed.
  const std::uint32_t w = 4096, h = 4097;
  // 4096 x 4097 x 4 bytes, about 67 MB, zeroed, so row 0 stays fully transparent and makes the
  // image keyed.
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
  for (std::uint32_t c = 0; c < (1u << 24); ++c) {
    // Offset w + c starts at row 1; 2^24 = 4096 x 4096 colours fill rows 1 to 4096 exactly, one
    // pixel each.
    std::uint8_t* p = &px[(std::size_t{w} + c) * 4];
    p[0] = c >> 16;
    p[1] = (c >> 8) & 255;
    p[2] = c & 255;
    p[3] = 255;
  }
  auto svg = trace_rgba({px, w, h});
  ASSERT_FALSE(svg);
  EXPECT_EQ(svg.error().message, "unable to find unused color in image to use as key");
  // With the first further candidate gone (that pixel made transparent), it becomes the key.
  Logo fixed_only(6, 2, testing_logos::CLEAR);
  const Rgba colours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                           {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  for (std::uint32_t k = 0; k < 6; ++k) fixed_only.set(k, 1, colours[k]);
  auto further = detail::find_key_color({fixed_only.pixels, 6, 2});
  ASSERT_TRUE(further);
  // The test expects a transparent pixel not to count as a use of its colour, which frees exactly
  // that one candidate in the full image.
  px[(std::size_t{w} + *further) * 4 + 3] = 0;
  auto key = detail::find_key_color({px, w, h});
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, *further);
}

struct FidelityCase {
  const char* name;
  // Builds the logo at the given side length.
  Logo (*make)(std::uint32_t);
  std::uint32_t size;
  double min_agreement;  // 0: printed only (gradients merge into bands, noise into specks)
};
class Fidelity : public testing::TestWithParam<FidelityCase> {};
TEST_P(Fidelity, RenderedTraceMatchesTheLogo) {
  const auto& c = GetParam();
  Logo logo = c.make(c.size);
  std::string svg = trace_logo(logo);
  expect_svg_form(svg, c.size, c.size);
  auto rendered = testing_logos::render_svg(svg, c.size, c.size);
  ASSERT_TRUE(rendered) << "librsvg refused the document";
  auto f = testing_logos::compare(logo, *rendered);
  // Printed for every case, including those with no bound, so scores can be read from the test
  // log.
  std::printf("[fidelity] %-16s %4u px: %.2f %% of opaque pixels agree, %zu transparent pixels painted, %zu paths\n",
              c.name, c.size, f.agreement * 100, f.painted_clear, fills_of(svg).size());
  if (c.min_agreement == 0) return;  // no bound where the fixed settings must merge or drop
  EXPECT_GE(f.agreement, c.min_agreement);
  // Zero means no rendered paint lands more than one pixel away from every visible source pixel.
  EXPECT_EQ(f.painted_away, 0u);
}
// These adapters fix the sample count so glyphs fits the single-argument make signature.
Logo glyphs_aa(std::uint32_t size) { return testing_logos::glyphs(size, 4); }
Logo glyphs_flat(std::uint32_t size) { return testing_logos::glyphs(size, 1); }
// Bounds range from 0.97 to 0.99. Gradient, noise and many_colours take 0 and are only printed.
INSTANTIATE_TEST_SUITE_P(
    Trace, Fidelity,
    testing::Values(FidelityCase{"flat_shapes", testing_logos::flat_shapes, 256, 0.97},
                    FidelityCase{"flat_shapes_512", testing_logos::flat_shapes, 512, 0.98},
                    FidelityCase{"flat_shapes_1024", testing_logos::flat_shapes, 1024, 0.98},
                    FidelityCase{"flat_shapes_2048", testing_logos::flat_shapes, 2048, 0.98},
                    FidelityCase{"two_colours", testing_logos::two_colours, 512, 0.98},
                    FidelityCase{"sixteen_colours", testing_logos::sixteen_colours, 512, 0.98},
                    FidelityCase{"glyphs", glyphs_flat, 256, 0.97},
                    FidelityCase{"glyphs_aa", glyphs_aa, 256, 0.97},
                    FidelityCase{"anti_aliased", testing_logos::anti_aliased, 256, 0.97},
                    FidelityCase{"on_transparent", testing_logos::on_transparent, 256, 0.97},
                    FidelityCase{"checker", testing_logos::checker, 256, 0.99},
                    FidelityCase{"gradient", testing_logos::gradient, 256, 0.0},
                    FidelityCase{"noise", testing_logos::noise, 128, 0.0},
                    FidelityCase{"many_colours", testing_logos::many_colours, 256, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Share of the logo's pixels of colour `ink` that came back nearly opaque and within 32 per
// channel of it.
double ink_kept(const Logo& logo, const std::vector<std::uint8_t>& rendered, Rgba ink) {
  // Only exact RGBA matches of ink count. The 32-per-channel tolerance is measured against the raw
  // colour, unlike compare, which measures against the 4-bit band middle.
  std::size_t total = 0, kept = 0;
  for (std::size_t i = 0; i < logo.pixels.size(); i += 4) {
    const std::uint8_t* s = &logo.pixels[i];
    if (s[0] != ink.r || s[1] != ink.g || s[2] != ink.b || s[3] != ink.a) continue;
    ++total;
    const std::uint8_t* r = &rendered[i];
    bool ok = r[3] >= 230;
    for (int c = 0; c < 3 && ok; ++c) ok = std::abs(int(r[c]) - int(s[c])) <= 32;
    kept += ok;
  }
  // With no ink pixels the share is 0, so a case without ink fails the caller's bound instead of
  // passing.
  return total ? double(kept) / double(total) : 0.0;
}

struct LineCase {
  const char* name;
  std::uint32_t width;  // line width in pixels
  std::uint32_t pitch;  // distance between lines
  bool both_ways;       // a grid, or horizontal lines only
};
class OnePixelLines : public testing::TestWithParam<LineCase> {};
TEST_P(OnePixelLines, KeepTheirInk) {
  const auto& c = GetParam();
  const Rgba ink{20, 30, 120, 255};
  Logo logo(1024, 1024, testing_logos::WHITE);
  // A pixel is inked when its row, or for grids its column, falls within the first width of each
  // pitch: width 1 and pitch 16 give 64 lines across 1024.
  for (std::uint32_t y = 0; y < 1024; ++y)
    for (std::uint32_t x = 0; x < 1024; ++x)
      if ((y % c.pitch) < c.width || (c.both_ways && (x % c.pitch) < c.width)) logo.set(x, y, ink);
  const std::string svg = trace_logo(logo);
  auto rendered = testing_logos::render_svg(svg, 1024, 1024);
  ASSERT_TRUE(rendered);
  EXPECT_GE(ink_kept(logo, *rendered, ink), 0.9);
  EXPECT_GE(testing_logos::compare(logo, *rendered).agreement, 0.9);
}
INSTANTIATE_TEST_SUITE_P(Trace, OnePixelLines,
                         testing::Values(LineCase{"grid_1px", 1, 16, true}, LineCase{"grid_1px_dense", 1, 6, true},
                                         LineCase{"rows_1px", 1, 8, false}, LineCase{"grid_2px", 2, 16, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Painting the band over clear pixels keeps its colour exactly: with f = 128/255 and old alpha 0,
// the new alpha equals f, so mix gives src*f/f = src and the alpha byte is 128.
TEST(TraceKeying, HalfTransparentPixelsKeepTheirColour) {
  // A keyed logo: a clear background, an opaque red disc and a half-transparent blue band.
  Logo logo(200, 200, testing_logos::CLEAR);
  logo.paint(testing_logos::disc(100, 60, 40), {220, 0, 0, 255});
  const Rgba band{0, 60, 200, 128};
  logo.paint(testing_logos::rect(20, 140, 180, 170), band);
  // Asserts the keyed route really runs, or the test would check nothing about keying.
  ASSERT_TRUE(detail::needs_key({logo.pixels, 200, 200}));
  const std::string svg = trace_logo(logo);
  auto rendered = testing_logos::render_svg(svg, 200, 200);
  ASSERT_TRUE(rendered);
  EXPECT_GE(ink_kept(logo, *rendered, {220, 0, 0, 255}), 0.95);
  // Paths are opaque: the band comes back in its own colour.
  std::size_t kept = 0, total = 0;
  // Rows 141 to 168 and columns 21 to 178 skip the band's outermost pixels, where rendered edges
  // may blend.
  for (std::uint32_t y = 141; y < 169; ++y)
    for (std::uint32_t x = 21; x < 179; ++x) {
      const std::uint8_t* r = &(*rendered)[(std::size_t{y} * 200 + x) * 4];
      ++total;
      // Rendered alpha must reach 230 even though the band's alpha is 128: the colour is kept and
      // the translucency is not.
      kept += r[3] >= 230 && std::abs(r[0] - band.r) <= 16 && std::abs(r[1] - band.g) <= 16 && std::abs(r[2] - band.b) <= 16;
    }
  EXPECT_GE(double(kept) / double(total), 0.95);
  // Filling the band opaquely must still not spill paint into clear pixels beyond its immediate
  // neighbours.
  EXPECT_EQ(testing_logos::compare(logo, *rendered).painted_away, 0u);
}

TEST(Trace, SameLogoGivesSameText) {
  Logo logo = testing_logos::anti_aliased(128);
  // Two traces of one logo must match byte for byte.
  EXPECT_EQ(trace_logo(logo), trace_logo(logo));
}

}  // namespace
}  // namespace pagemint::trace

namespace pagemint::trace {
namespace {

// trace_file in a private folder of its own.
class TraceFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pagemint_trace_test_XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer; a null
    // result fails setup.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  // remove_all clears the folder and everything the test wrote into it.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::filesystem::path& p, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before trace_file reads it.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::path dir_;
};

TEST_F(TraceFile, WritesTheTraceIntoANewPrivateFile) {
  Logo logo = testing_logos::flat_shapes(64);
  auto png = image::encode_png({logo.width, logo.height, 4, logo.pixels});
  ASSERT_TRUE(png);
  write(dir_ / "in.png", std::string(png->begin(), png->end()));
  ASSERT_TRUE(trace_file(dir_ / "in.png", dir_ / "out.svg"));
  // The file must hold the same text as tracing the pixels directly, which also needs the PNG
  // round trip to give back identical pixels.
  EXPECT_EQ(read(dir_ / "out.svg"), trace_logo(logo));
  // Masking with perms::all drops the type bits and leaves exactly owner read and write.
  EXPECT_EQ(std::filesystem::status(dir_ / "out.svg").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(TraceFile, FailuresGiveTheReasonAndLeaveOthersFilesAlone) {
  Logo logo = testing_logos::flat_shapes(32);
  auto png = image::encode_png({logo.width, logo.height, 4, logo.pixels});
  ASSERT_TRUE(png);
  write(dir_ / "in.png", std::string(png->begin(), png->end()));
  write(dir_ / "text.png", "not an image");
  write(dir_ / "taken.svg", "someone's file");
  std::filesystem::create_symlink(dir_ / "target.svg", dir_ / "link.svg");
  struct Case {
    const char* name;
    std::filesystem::path in, out;
    const char* reason;
  };
  // A missing input and a non-image input share one message, and every output problem shares
  // another.
  const Case cases[] = {
      {"missing input", dir_ / "absent.png", dir_ / "a.svg", "No image file found at specified input path"},
      {"not an image", dir_ / "text.png", dir_ / "b.svg", "No image file found at specified input path"},
      {"output exists", dir_ / "in.png", dir_ / "taken.svg", "Cannot create output file."},
      {"output is a link", dir_ / "in.png", dir_ / "link.svg", "Cannot create output file."},
      {"output folder missing", dir_ / "in.png", dir_ / "no" / "c.svg", "Cannot create output file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = trace_file(c.in, c.out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.reason);
  }
  // Failed calls must leave no new files and must not overwrite the existing one.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.svg"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.svg"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "target.svg"));
  EXPECT_EQ(read(dir_ / "taken.svg"), "someone's file");
}

}  // namespace
}  // namespace pagemint::trace
