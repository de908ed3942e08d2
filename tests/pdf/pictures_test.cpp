// The watermark, image elements, QR images and vector logos on the page.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <tuple>

#include <zlib.h>

#include "pdf/generator.hpp"
#include "pdf/geometry.hpp"
#include "pdf/images.hpp"
#include "pdf/watermark.hpp"
#include "support.hpp"

namespace pagemint::pdf {
namespace {

// The operands of every `op` in the content, in order.
std::vector<std::vector<double>> all_operands(std::string_view content, std::string_view op) {
  // Keeps each line that ends in the operator as its own word, then reads numbers from its start
  // until the first token that is not one, so "0 0 1 10 20 cm" gives six values while "/F0 60 Tf"
  // gives an empty list.
  std::vector<std::vector<double>> found;
  std::istringstream in{std::string(content)};
  std::string line;
  while (std::getline(in, line)) {
    // The leading space stops a short operator such as "m" from matching the tail of "cm" or "Tm".
    if (!line.ends_with(" " + std::string(op))) continue;
    std::istringstream words(line.substr(0, line.size() - op.size()));
    std::vector<double> values;
    double v = 0;
    while (words >> v) values.push_back(v);
    found.push_back(values);
  }
  return found;
}

// ASSERT_EQ inside a void helper returns from the helper only, so on a size mismatch the calling
// test goes on and the per-operand checks are skipped.
void expect_near(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "operand " << i;
  }
}

// A watermark case: the record given, the expected "rg" fill operands (0 to 1 per channel, so 255
// becomes 1), the text matrix's six "Tm" operands, and the string operand of "Tj" exactly as
// written into the content.
struct WatermarkCase {
  const char* name;
  records::Watermark watermark;
  std::vector<double> fill;
  const char* alpha;  // the /ca of its graphics state
  std::vector<double> matrix;
  const char* shown;
};

class Watermarks : public ::testing::TestWithParam<WatermarkCase> {};

// Each case must yield one fill and one text matrix, wrapped in a saved graphics state that
// applies /GS0 first. The expected starts fit x = 297.63824 − 0.3 × bytes × font size: 297.63824 −
// 0.3 × 10 × 60 = 117.63824, and 291.63824 for "AB" at 10. The 90° case has cos and sin in the
// first four operands but keeps that same start, so the text turns about it.
TEST_P(Watermarks, SeeThroughByOpacityAndTurnAboutTheirStart) {
  const auto& c = GetParam();
  Document doc("Template", 210, 297, "Layer 1");
  ASSERT_TRUE(add_watermark(doc, c.watermark));
  auto fill = all_operands(doc.content(), "rg");
  auto matrix = all_operands(doc.content(), "Tm");
  ASSERT_EQ(fill.size(), 1u);
  ASSERT_EQ(matrix.size(), 1u);
  expect_near(fill[0], c.fill, 1e-6);
  expect_near(matrix[0], c.matrix, 1e-4);
  EXPECT_TRUE(doc.content().starts_with("q\n/GS0 gs\n")) << doc.content();
  EXPECT_TRUE(doc.content().ends_with("ET\nQ\n")) << doc.content();
  // The font size is looked for as format_number prints it from a float, so "60" rather than
  // "60.0".
  EXPECT_NE(doc.content().find(std::string("BT\n/F0 ") + *format_number(static_cast<float>(c.watermark.font_size)) +
                               " Tf\n"),
            std::string_view::npos)
      << doc.content();
  // Five two-byte letters are written as five one-byte octal escapes, yet their start counts ten
  // bytes, as the ten-letter case does.
  EXPECT_NE(doc.content().find(std::string(c.shown) + " Tj\nET\n"), std::string_view::npos) << doc.content();
  testing::VectorSinkProbe probe(doc);
  // /ca is the fill opacity of the graphics state in the written bytes; the expected value carries
  // its line break, so "0.5" cannot match the start of a longer number. A value of 7 is written as
  // 1.
  EXPECT_NE(probe.text.find(std::string("/ca ") + c.alpha), std::string::npos) << probe.text;
}

INSTANTIATE_TEST_SUITE_P(
    Watermark, Watermarks,
    ::testing::Values(
        WatermarkCase{"half_opacity", {"ABCDEFGHIJ", 60, {255, 0, 0}, 0.5, 0}, {1, 0, 0}, "0.5\n",
                      {1, 0, 0, 1, 117.63824, 420.94553}, "(ABCDEFGHIJ)"},
        WatermarkCase{"no_opacity_is_invisible", {"ABCDEFGHIJ", 60, {255, 0, 0}, 0, 0}, {1, 0, 0}, "0\n",
                      {1, 0, 0, 1, 117.63824, 420.94553}, "(ABCDEFGHIJ)"},
        WatermarkCase{"full_opacity_is_the_colour", {"ABCDEFGHIJ", 60, {255, 0, 0}, 1, 0}, {1, 0, 0}, "1\n",
                      {1, 0, 0, 1, 117.63824, 420.94553}, "(ABCDEFGHIJ)"},
        WatermarkCase{"beyond_one_is_opaque", {"AB", 10, {0, 0, 0}, 7, 90}, {0, 0, 0}, "1\n",
                      {0, 1, -1, 0, 291.63824, 420.94553}, "(AB)"},
        WatermarkCase{"empty_text", {"", 40, {0, 0, 0}, 0.3, 0}, {0, 0, 0}, "0.3\n",
                      {1, 0, 0, 1, 297.63824, 420.94553}, "()"},
        WatermarkCase{"two_byte_letters_count_twice", {"ééééé", 60, {0, 0, 0}, 1, 0}, {0, 0, 0}, "1\n",
                      {1, 0, 0, 1, 117.63824, 420.94553}, "(\\351\\351\\351\\351\\351)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A sizing case: natural pixels, the sides given in mm (either may be absent), and the expected
// millimetres and resampled pixels.
struct SizingCase {
  const char* name;
  std::uint32_t natural_w, natural_h;
  std::optional<double> width, height;
  float width_mm, height_mm;
  std::uint32_t width_px, height_px;
};

class ImageSizes : public ::testing::TestWithParam<SizingCase> {};

// The usable width passed is 170 mm in points. The cases fit pixels = floor(mm / 25.4 × 96), at
// least one: 400 × 200 px is 105.8 × 52.9 mm naturally, and is held to 100 × 50 mm, which gives
// 377 × 188 px. A 96 px square keeps 25.4 mm, and 2000 × 100 is held to the 170 mm width.
TEST_P(ImageSizes, FollowTheGivenSidesOrShrinkToFit) {
  const auto& c = GetParam();
  records::ImageElement e;
  e.width = c.width;
  e.height = c.height;
  ImageSizing s = size_image_element(c.natural_w, c.natural_h, e, 170 * PT_PER_MM);
  EXPECT_NEAR(s.width_mm, c.width_mm, 1e-3);
  EXPECT_NEAR(s.height_mm, c.height_mm, 1e-3);
  EXPECT_EQ(s.width_px, c.width_px);
  EXPECT_EQ(s.height_px, c.height_px);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageSizes,
    ::testing::Values(SizingCase{"wide_png_shrinks_to_50mm_height", 400, 200, {}, {}, 100, 50, 377, 188},
                      SizingCase{"small_image_keeps_its_natural_size", 96, 96, {}, {}, 25.4f, 25.4f, 96, 96},
                      SizingCase{"width_keeps_the_aspect", 400, 200, 50.0, {}, 50, 25, 188, 94},
                      SizingCase{"height_keeps_the_aspect", 400, 200, {}, 20.0, 40, 20, 151, 75},
                      SizingCase{"both_sides_stretch", 400, 200, 50.0, 50.0, 50, 50, 188, 188},
                      SizingCase{"very_wide_image_fits_the_usable_width", 2000, 100, {}, {}, 170, 8.5f, 642, 32},
                      // Sides thinner than a pixel at their size on the page keep one pixel.
                      SizingCase{"thin_strip_keeps_one_row", 3000, 3, {}, {}, 170, 0.17f, 642, 1},
                      SizingCase{"thin_column_keeps_one_column", 2, 2000, {}, {}, 0.05f, 50, 1, 188},
                      SizingCase{"given_sides_below_a_pixel", 2, 2, 0.1, 0.2, 0.1f, 0.2f, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The "cm" matrix scales the unit square to 100 × 50 mm and moves it to the margins plus the
// position, (20 + 5, 20 + 7) mm. An opaque PNG gets no /SMask, and judge_pdf returns an empty
// string when it finds nothing to report.
TEST(Images, AreResampledAndPlacedAtTheirPagePoint) {
  Document doc("Template", 210, 297, "Layer 1");
  records::ImageElement e;
  e.image_data = testing::solid_png(400, 200, {10, 200, 30});
  e.position = {5, 7};
  ASSERT_TRUE(place_image_element(doc, e, 20, 20, 170 * PT_PER_MM));
  auto cm = all_operands(doc.content(), "cm");
  ASSERT_EQ(cm.size(), 1u);
  // 100 x 50 mm at (25, 27) mm.
  expect_near(cm[0], {100 * WRITER_PT_PER_MM, 0, 0, 50 * WRITER_PT_PER_MM, 25 * WRITER_PT_PER_MM, 27 * WRITER_PT_PER_MM},
              0.05);
  testing::VectorSinkProbe probe(doc);
  EXPECT_NE(probe.text.find("/Width 377"), std::string::npos);
  EXPECT_NE(probe.text.find("/Height 188"), std::string::npos);
  EXPECT_EQ(probe.text.find("/SMask"), std::string::npos);
  EXPECT_EQ(testing::judge_pdf(probe.bytes), "");
}

// Both pictures come out thinner than a pixel at 96 dpi. Rendering at 600 dpi shows them all the
// same: the 0.17 mm strip is about four rows and the 0.05 mm column about one.
TEST(Images, ThinPicturesPrintAtTheirSizeInsteadOfFailingTheExport) {
  auto t = testing::empty_template();
  t.line_spacing = 400;
  for (auto [w, h, x] : {std::tuple{3000u, 3u, 0.0}, std::tuple{2u, 2000u, 100.0}}) {
    records::ImageElement e;
    e.image_data = testing::solid_png(w, h, {200, 0, 0});
    e.position = {x, 100};
    t.image_elements.push_back(std::move(e));
  }
  auto pdf = generate_pdf_document(t, [] { return false; }, [](std::uint8_t) {});
  ASSERT_TRUE(pdf) << pdf.error().message;
  EXPECT_EQ(testing::judge_pdf(*pdf), "");
  testing::ScratchDir dir;
  const image::Image page = testing::render_page(dir.write("thin.pdf", *pdf), 600);
  // Rows are counted from the top of the rendered page, so a height from the bottom becomes (297 −
  // y) mm before scaling to 600 dpi.
  auto red = [&](double x_mm, double y_mm_from_bottom) {
    auto x = static_cast<std::size_t>(x_mm / 25.4 * 600);
    auto y = static_cast<std::size_t>((297 - y_mm_from_bottom) / 25.4 * 600);
    const std::uint8_t* p = &page.pixels[(y * page.width + x) * page.channels];
    return p[0] > 150 && p[1] < 100;
  };
  // The strip: 170 x 0.17 mm from (20, 120); the column: 0.05 x 50 mm from (120, 120).
  EXPECT_TRUE(red(105, 120.08));
  // Half a millimetre above the strip's bottom edge lies outside its 0.17 mm, so no red may show
  // there.
  EXPECT_FALSE(red(105, 120.6));
  EXPECT_TRUE(red(120.02, 145));
  EXPECT_FALSE(red(120.5, 145));
}

// The image element's pixels have alpha 0, so at (30, 30) mm the white page must show through. The
// two QR images, with alpha 0 and 128, must still render pure red over their 25.4 mm squares.
TEST(Images, TransparentImageAreasShowThePageAndQrBackgroundsTheirColour) {
  testing::ScratchDir dir;
  Document doc("Template", 210, 297, "Layer 1");
  records::ImageElement e;
  e.image_data = testing::solid_png(96, 96, {0, 0, 255}, 0);
  ASSERT_TRUE(place_image_element(doc, e, 20, 20, 170 * PT_PER_MM));
  // A see-through QR background, and one half see-through: both print their colour opaque.
  ASSERT_TRUE(place_qr_code(doc, testing::solid_png(50, 50, {255, 0, 0}, 0), {100, 0}, 96, 20, 20));
  // This square starts at (120, 120) mm, clear of the first QR image's square at (120, 20).
  ASSERT_TRUE(place_qr_code(doc, testing::solid_png(50, 50, {255, 0, 0}, 128), {100, 100}, 96, 20, 20));
  testing::VectorSinkProbe probe(doc);
  image::Image page = testing::render_page(dir.write("page.pdf", probe.bytes), 50);
  auto pixel = [&](double x_mm, double y_mm_from_bottom) {
    auto x = static_cast<std::size_t>(x_mm / 25.4 * 50);
    auto y = static_cast<std::size_t>((297 - y_mm_from_bottom) / 25.4 * 50);
    const std::uint8_t* p = &page.pixels[(y * page.width + x) * page.channels];
    return records::RgbColor{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(30, 30), (records::RgbColor{255, 255, 255}));
  EXPECT_EQ(pixel(130, 30), (records::RgbColor{255, 0, 0}));
  EXPECT_EQ(pixel(130, 130), (records::RgbColor{255, 0, 0}));
}

// A refusal case: the image bytes, any given sides in mm, and the exact error message expected.
struct ImageRefusal {
  const char* name;
  std::vector<std::uint8_t> data;
  std::optional<double> width, height;
  std::string message;
};

class ImageRefusals : public ::testing::TestWithParam<ImageRefusal> {};

// The messages show the arithmetic done before any pixel buffer exists: 1e6 mm × 96 / 25.4 =
// 3779527 px, and 3e38 mm saturates at 4294967295. A given width of 0 is refused, although 0.1 mm
// keeps one pixel.
TEST_P(ImageRefusals, EndTheCompositionBeforeAllocating) {
  const auto& c = GetParam();
  Document doc("Template", 210, 297, "Layer 1");
  records::ImageElement e;
  e.image_data = c.data;
  e.width = c.width;
  e.height = c.height;
  auto r = place_image_element(doc, e, 20, 20, 170 * PT_PER_MM);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageRefusals,
    ::testing::Values(
        ImageRefusal{"not_an_image", {'h', 'e', 'l', 'l', 'o'}, {}, {}, "Failed to decode image: Unsupported image format"},
        ImageRefusal{"too_many_pixels", testing::solid_png(2, 2, {0, 0, 0}), 1e6, 1e5,
                     "Image size 1000000x100000mm needs 3779527x377952 pixels, more than the 512 MiB allowed"},
        ImageRefusal{"wide_enough_to_saturate", testing::solid_png(2, 2, {0, 0, 0}), 3e38, 10.0,
                     "Image size 300000000000000000000000000000000000000x10mm needs 4294967295x37 pixels, more than "
                     "the 512 MiB allowed"},
        ImageRefusal{"no_width", testing::solid_png(2, 2, {0, 0, 0}), 0.0, 0.2,
                     "Image size 0x0.2mm is smaller than one pixel"}),
    [](const auto& info) { return std::string(info.param.name); });

// A grey 8-bit PNG, written by hand since our encoder makes only RGB and RGBA.
std::vector<std::uint8_t> grey_png(std::uint32_t width, std::uint32_t height) {
  // A PNG is the 8-byte signature followed by chunks. Each chunk holds a big-endian length of its
  // data, the 4-byte type, the data, and a CRC-32 taken over type and data together.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    auto be32 = [&](std::uint32_t v) {
      for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    be32(static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    be32(static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  // The IHDR data is 13 bytes: width and height big-endian, bit depth 8, and colour type 0
  // (greyscale). Compression, filter and interlace are all 0.
  std::vector<std::uint8_t> header = {0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  chunk("IHDR", header);
  // Each row begins with filter byte 0 (none), followed by width bytes of mid grey, 128.
  std::vector<std::uint8_t> rows(std::size_t{height} * (width + 1), 128);
  for (std::uint32_t y = 0; y < height; ++y) rows[std::size_t{y} * (width + 1)] = 0;
  // compressBound sizes the buffer for the worst case, and compress then writes the real length
  // into packed_size, to which the buffer is cut.
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(packed_size);
  compress(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(packed_size);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return png;
}

// Bytes that are not a PNG fail at the decoder and carry read_png_info's own message after a fixed
// prefix. A well-formed greyscale PNG is refused for its colour type instead.
TEST(QrImages, RefuseWhatIsNotAnRgbPng) {
  Document doc("Template", 210, 297, "Layer 1");
  std::vector<std::uint8_t> junk = {1, 2, 3, 4};
  auto r = place_qr_code(doc, junk, {}, 100, 20, 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to create PNG decoder: " + image::read_png_info(junk).error().message);
  auto grey = place_qr_code(doc, grey_png(4, 4), {}, 100, 20, 20);
  ASSERT_FALSE(grey);
  EXPECT_EQ(grey.error().message, "Unsupported PNG color type");
}

// 300 px at 96 dpi is 79.375 mm, whatever the image's own 60 px. The origin is the margins plus
// the position, (20 + 10, 25 + 5) = (30, 30) mm.
TEST(QrImages, CoverASquareOfTheirSizeAtTheElementsPoint) {
  Document doc("Template", 210, 297, "Layer 1");
  // A 60 px image asked to cover 300 px (79.375 mm).
  ASSERT_TRUE(place_qr_code(doc, testing::solid_png(60, 60, {0, 0, 0}), {10, 5}, 300, 20, 25));
  auto cm = all_operands(doc.content(), "cm");
  ASSERT_EQ(cm.size(), 1u);
  double side = 79.375 * WRITER_PT_PER_MM;
  expect_near(cm[0], {side, 0, 0, side, 30 * WRITER_PT_PER_MM, 30 * WRITER_PT_PER_MM}, 0.01);
}

// The square logo takes its size from width and height; the wide logo has only a viewBox of 40 ×
// 10.
constexpr const char* SQUARE_SVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="#3366cc"/></svg>)";
constexpr const char* WIDE_SVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 10"><rect width="40" height="10" fill="#3366cc"/></svg>)";

// A ratio of 0.25 of a 79.375 mm code gives a 19.84375 mm (75 px) longer side, centred with an
// offset of (79.375 − 19.84375) / 2 = 29.765625 mm. The raster is 225 px across, three times 75,
// and the wide logo's shorter side is floor(225 / 4) = 56. The logo keeps its alpha, hence the
// /SMask.
TEST(VectorLogos, LongerSideIsTheRatioOfTheCodeAndItIsCentred) {
  LogoLayout square = layout_vector_logo(10, 10, 300 / PX_PER_MM, 0.25f);
  EXPECT_EQ(square.width_px, 225u);
  EXPECT_EQ(square.height_px, 225u);
  LogoLayout wide = layout_vector_logo(40, 10, 300 / PX_PER_MM, 0.25f);
  EXPECT_EQ(wide.width_px, 225u);
  EXPECT_EQ(wide.height_px, 56u);

  Document doc("Template", 210, 297, "Layer 1");
  ASSERT_TRUE(add_vector_logo(doc, SQUARE_SVG, 20, 30, 300 / PX_PER_MM, 0.25f));
  auto cm = all_operands(doc.content(), "cm");
  ASSERT_EQ(cm.size(), 1u);
  double side = 19.84375 * WRITER_PT_PER_MM;
  expect_near(cm[0], {side, 0, 0, side, (20 + 29.765625) * WRITER_PT_PER_MM, (30 + 29.765625) * WRITER_PT_PER_MM},
              0.01);
  testing::VectorSinkProbe probe(doc);
  EXPECT_NE(probe.text.find("/SMask"), std::string::npos);
  EXPECT_NE(probe.text.find("/Width 225"), std::string::npos);
}

struct LogoRefusal {
  const char* name;
  std::string svg;
  float ratio;
  std::string message;
};

class LogoRefusals : public ::testing::TestWithParam<LogoRefusal> {};

// Where the expected message ends in ": ", the parser's own detail follows and only that prefix is
// compared; any other message must match in full.
TEST_P(LogoRefusals, EndTheCompositionWithTheirMessage) {
  const auto& c = GetParam();
  Document doc("Template", 210, 297, "Layer 1");
  auto r = add_vector_logo(doc, c.svg, 20, 20, 40, c.ratio);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.substr(0, c.message.size()), c.message);
  if (!c.message.ends_with(": ")) {
    EXPECT_EQ(r.error().message, c.message);
  }
}

// Ratios of 0 and 1e6 both fail when the raster buffer is created, before any drawing.
INSTANTIATE_TEST_SUITE_P(
    VectorLogos, LogoRefusals,
    ::testing::Values(
        LogoRefusal{"ratio_zero", SQUARE_SVG, 0, "Failed to create pixmap for SVG rasterization"},
        LogoRefusal{"ratio_too_large_to_hold", SQUARE_SVG, 1e6f, "Failed to create pixmap for SVG rasterization"},
        LogoRefusal{"zero_width",
                    R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="12.5"/>)", 0.2f,
                    "Invalid SVG dimensions: width=0, height=12.5"},
        LogoRefusal{"not_svg", "this is not svg", 0.2f, "Failed to parse SVG: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Every malformed input must still give a one-line message, with some detail after the prefix and
// no trailing space.
TEST(VectorLogos, AParseFailureEndsWithoutTheParsersLineBreak) {
  for (const char* svg : {"this is not svg", "<svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><g></svg>"}) {
    SCOPED_TRACE(svg);
    Document doc("Template", 210, 297, "Layer 1");
    auto r = add_vector_logo(doc, svg, 20, 20, 40, 0.2f);
    ASSERT_FALSE(r);
    const std::string& m = r.error().message;
    EXPECT_TRUE(m.starts_with("Failed to parse SVG: ")) << m;
    EXPECT_GT(m.size(), std::string("Failed to parse SVG: ").size());
    EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    EXPECT_NE(m.back(), ' ');
  }
}

// One image points to the red file by an absolute file URL, the other by a relative name. With a
// 40 mm code and ratio 0.5, the logo covers 30 to 50 mm, so its centre at (40, 40) mm must stay
// white.
TEST(VectorLogos, NeverLoadExternalResources) {
  testing::ScratchDir dir;
  auto png = dir.write("outside.png", testing::solid_png(10, 10, {255, 0, 0}));
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                    R"(width="10" height="10"><image width="10" height="10" xlink:href="file://)" +
                    png.string() + R"("/><image width="10" height="10" href="outside.png"/></svg>)";
  Document doc("Template", 210, 297, "Layer 1");
  ASSERT_TRUE(add_vector_logo(doc, svg, 20, 20, 40, 0.5f));
  testing::VectorSinkProbe probe(doc);
  image::Image page = testing::render_page(dir.write("page.pdf", probe.bytes), 50);
  // The logo covers 30..50 mm on both axes; nothing of the red file may show there.
  auto x = static_cast<std::size_t>(40 / 25.4 * 50);
  auto y = static_cast<std::size_t>((297 - 40) / 25.4 * 50);
  const std::uint8_t* p = &page.pixels[(y * page.width + x) * page.channels];
  EXPECT_EQ((records::RgbColor{p[0], p[1], p[2]}), (records::RgbColor{255, 255, 255}));
}

}  // namespace
}  // namespace pagemint::pdf
