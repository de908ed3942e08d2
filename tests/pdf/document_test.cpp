// Whole documents judged by outside tools: qpdf, poppler and mupdf.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "util/log.hpp"

#include "pdf/generator.hpp"
#include "support.hpp"

namespace pagemint::pdf {
namespace {

// A one-circle SVG used as the vector logo of the second QR code.
constexpr const char* SQUARE_LOGO =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><circle cx="20" cy="20" r="18" fill="#c03"/></svg>)";

// Three QR codes, at x 0, 60 and 120, share one set of options. One is plain, one carries the SVG
// logo at ratio 0.25, and one is flagged logo_vectorized but has only raster logo_data. There are
// four texts (a standard font, the embedded family, Cyrillic in that family and an unknown
// family), one 400x200 picture and a turned watermark.
records::TemplateData full_template() {
  auto t = testing::empty_template();
  records::QRCodeElement plain;
  plain.options.data = "https://example.org/letter";
  plain.options.size = 150;
  plain.options.foreground_color = {0, 0, 0};
  plain.options.background_color = {255, 255, 255};
  plain.options.error_correction = "H";
  plain.options.shape = "square";
  plain.position = {0, 200};
  t.qr_codes.push_back(plain);
  records::QRCodeElement logo = plain;
  logo.options.data = "vector logo";
  logo.options.logo_vectorized = true;
  logo.options.logo_vector_data = SQUARE_LOGO;
  logo.options.logo_size_ratio = 0.25f;
  logo.position = {60, 200};
  t.qr_codes.push_back(logo);
  records::QRCodeElement no_vector = plain;
  no_vector.options.data = "vectorised without vector data";
  no_vector.options.logo_vectorized = true;
  no_vector.options.logo_data = testing::solid_png(16, 16, {0, 128, 0});
  no_vector.position = {120, 200};
  t.qr_codes.push_back(no_vector);
  t.text_elements.push_back({"Dear reader (standard font)", "TimesRoman", 14, {0, 0, 0}, {0, 180}});
  t.text_elements.push_back({"Embedded Judge Sans text", "Judge Sans", 14, {0, 0, 128}, {0, 170}});
  t.text_elements.push_back({"Привет from a custom font", "Judge Sans", 14, {128, 0, 0}, {0, 160}});
  t.text_elements.push_back({"Missing family falls back", "No Such Family", 12, {0, 0, 0}, {0, 150}});
  records::ImageElement picture;
  picture.image_data = testing::solid_png(400, 200, {30, 120, 200});
  picture.position = {0, 60};
  t.image_elements.push_back(picture);
  t.watermark = records::Watermark{"CONFIDENTIAL", 60, {255, 0, 0}, 0.3, 45};
  return t;
}

class FullDocument : public ::testing::Test {
 protected:
  // The custom family comes from a system test font copied into fonts/ of the scratch directory.
  // Generation runs while `cwd` points there, so the font is looked up by a relative path.
  void SetUp() override {
    auto font = testing::read_file(testing::system_test_font());
    ASSERT_FALSE(font.empty());
    dir_.write("fonts/Judge-Sans-400-normal.ttf", font);
    testing::WorkingDir cwd(dir_.path());
    auto result = generate_pdf_document(full_template(), nullptr, nullptr);
    ASSERT_TRUE(result) << result.error().message;
    pdf_ = dir_.write("full.pdf", *result);
  }
  // Runs `command` with the PDF path appended in single quotes, expects exit status 0 and returns
  // the tool's output.
  std::string tool(const std::string& command) {
    auto r = testing::run(command + " '" + pdf_.string() + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
  }
  testing::ScratchDir dir_;
  std::filesystem::path pdf_;
};

TEST_F(FullDocument, PassesQpdfCheck) {
  std::string out = tool("qpdf --check");
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
}

TEST_F(FullDocument, HoldsItsTextsForPdftotext) {
  // pdftotext writes full.txt beside the PDF, so the text is read from that file, not from the
  // command's output.
  tool("pdftotext -raw");
  auto text = testing::read_file(dir_.path() / "full.txt");
  std::string s(text.begin(), text.end());
  for (const char* expected : {"Dear reader (standard font)", "Embedded Judge Sans text", "Привет from a custom font",
                               "Missing family falls back"}) {
    EXPECT_NE(s.find(expected), std::string::npos) << expected << " not in:\n" << s;
  }
  // The turned watermark comes out a letter a line.
  std::erase_if(s, [](char c) { return c == '\n' || c == ' '; });
  EXPECT_NE(s.find("CONFIDENTIAL"), std::string::npos) << s;
}

// The regex pins pdffonts' columns: a six-letter subset tag, the font type and encoding, then
// "yes" for embedded, subset and unicode. The custom family must match exactly once although two
// texts are set in it.
TEST_F(FullDocument, EmbedsTheCustomFontOnceAsASubset) {
  std::string out = tool("pdffonts");
  // name type encoding emb sub uni object ID
  std::regex custom(R"([A-Z]{6}\+DejaVuSans\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes)");
  auto begin = std::sregex_iterator(out.begin(), out.end(), custom);
  EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 1) << out;
  // The standard fonts stay WinAnsi-encoded, embedded with the faces of their metrics.
  EXPECT_TRUE(std::regex_search(out, std::regex(R"([A-Z]{6}\+LiberationSerif\s+TrueType\s+WinAnsi\s+yes\s+yes)"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"([A-Z]{6}\+LiberationSans\s+TrueType\s+WinAnsi\s+yes\s+yes)"))) << out;
}

TEST_F(FullDocument, GivesOpaquePicturesNoSoftMask) {
  std::string out = tool("pdfimages -list");
  std::vector<std::string> kinds;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string page, num, type, width, height;
    // Header and separator lines either fail the read or have no page "1", so only image rows are
    // kept, as "type WxH" in listing order.
    if (words >> page >> num >> type >> width >> height && page == "1") kinds.push_back(type + " " + width + "x" + height);
  }
  // Three QR codes of 150 px, drawn at whole pixels per module and at least 288 dpi (version 4 at
  // 11 px a module, version 5 at 10), the logo of 0.25 x 39.6875 mm at 288 dpi, its mask, the image.
  EXPECT_EQ(kinds, (std::vector<std::string>{"image 451x451", "image 462x462", "image 112x112", "smask 112x112",
                                             "image 451x451", "image 377x188"}))
      << out;
}

TEST_F(FullDocument, DrawsAVectorisedCodeWithoutVectorDataWithNoLogoAtAll) {
  image::Image page = testing::render_page(pdf_, 50);
  // The third code's centre: its raster logo (solid green) must not have been blended in.
  const double centre_x = 20 + 120 + 150 / 3.7795277 / 2, centre_y = 20 + 200 + 150 / 3.7795277 / 2;
  auto x = static_cast<std::size_t>(centre_x / 25.4 * 50);
  // 297 - y turns the bottom-up millimetre into a top-down row; millimetres become pixels at 50
  // per 25.4 mm.
  auto y = static_cast<std::size_t>((297 - centre_y) / 25.4 * 50);
  // A 3x3 block around the centre; a pixel whose green beats both red and blue by more than 40
  // counts as the logo's green.
  for (std::size_t dy = 0; dy < 3; ++dy) {
    for (std::size_t dx = 0; dx < 3; ++dx) {
      const std::uint8_t* p = &page.pixels[((y + dy - 1) * page.width + x + dx - 1) * page.channels];
      EXPECT_FALSE(p[1] > p[0] + 40 && p[1] > p[2] + 40) << "green at the code's centre";
    }
  }
}

TEST_F(FullDocument, RendersInMupdfWithoutWarnings) {
  auto png = dir_.path() / "mutool.png";
  // Anything left in the output once the known line is removed fails the test.
  auto r = testing::run("mutool draw -q -r 50 -o '" + png.string() + "' '" + pdf_.string() + "'");
  EXPECT_EQ(r.status, 0);
  // Debian's mutool is built without colour management and says so for every file.
  std::string out = std::regex_replace(r.output, std::regex("warning: ICC support is not available\n"), "");
  EXPECT_EQ(out, "");
}

// A page of ruled lines under a see-through QR code (red background at transparency 100) and a
// PNG whose transparent frame stores blue; rendered next to the same page without them.
class SeeThroughPictures : public ::testing::TestWithParam<testing::Renderer> {
 protected:
  // Both pages render at this resolution, and each_pixel converts millimetres with it.
  static constexpr int DPI = 100;
  // Page millimetres of the QR code (300 px) and of the 40 x 40 mm image.
  static constexpr double QR_X = 40, QR_Y = 120, QR_SIDE = 300 / 3.7795277;
  static constexpr double IMG_X = 130, IMG_Y = 40, IMG_SIDE = 40;

  // 200 x 200 px: a transparent frame storing blue around an opaque green square of 100 px.
  static std::vector<std::uint8_t> framed_png() {
    image::Image img{200, 200, 4, {}};
    for (std::uint32_t y = 0; y < 200; ++y) {
      for (std::uint32_t x = 0; x < 200; ++x) {
        bool inside = x >= 50 && x < 150 && y >= 50 && y < 150;
        // The frame stores blue at alpha 0, so any blue in the render means the colour under the
        // transparency was drawn.
        img.pixels.insert(img.pixels.end(), inside ? std::initializer_list<std::uint8_t>{0, 160, 0, 255}
                                                   : std::initializer_list<std::uint8_t>{0, 0, 255, 0});
      }
    }
    return *image::encode_png(img);
  }

  // False gives the reference page of ruled lines only. True adds the QR code, with a red
  // background at transparency 100, and the framed PNG at 40 x 40 mm, each placed 20 mm less than
  // its page coordinates.
  static records::TemplateData page(bool with_pictures) {
    auto t = testing::empty_template();
    t.line_spacing = 8;
    if (!with_pictures) return t;
    records::QRCodeElement qr;
    qr.options.data = "https://example.org/see-through";
    qr.options.size = 300;
    qr.options.foreground_color = {0, 0, 0};
    qr.options.background_color = {255, 0, 0};
    qr.options.error_correction = "M";
    qr.options.shape = "square";
    qr.options.transparency = 100;
    qr.position = {QR_X - 20, QR_Y - 20};
    t.qr_codes.push_back(qr);
    records::ImageElement picture;
    picture.image_data = framed_png();
    picture.width = IMG_SIDE;
    picture.height = IMG_SIDE;
    picture.position = {IMG_X - 20, IMG_Y - 20};
    t.image_elements.push_back(picture);
    return t;
  }

  void SetUp() override {
    for (bool with : {false, true}) {
      // Both documents come from the same template apart from the pictures, so any pixel
      // difference inside the pictures' squares is caused by them.
      auto bytes = generate_pdf_document(page(with), nullptr, nullptr);
      ASSERT_TRUE(bytes) << bytes.error().message;
      (with ? pdf_ : reference_) = dir_.write(with ? "pictures.pdf" : "lines.pdf", *bytes);
    }
    // Both pages are rendered with the parameter's renderer, and their sizes must match because
    // the tests compare them at the same pixel coordinates.
    shown_ = testing::render_page(pdf_, DPI, GetParam());
    lines_ = testing::render_page(reference_, DPI, GetParam());
    ASSERT_EQ(shown_.width, lines_.width);
    ASSERT_EQ(shown_.height, lines_.height);
  }

  struct Pixel {
    int r, g, b;
  };
  static Pixel at(const image::Image& img, std::size_t x, std::size_t y) {
    // Reads the first three channels of pixel (x, y), whatever the image's channel count.
    const std::uint8_t* p = &img.pixels[(y * img.width + x) * img.channels];
    return {p[0], p[1], p[2]};
  }
  // Calls f(x, y) for every pixel of the page square (x_mm, y_mm) of side `side`, shrunk by `inset`.
  template <typename F>
  void each_pixel(double x_mm, double y_mm, double side, double inset, F f) const {
    // Rows run from the top, so a square's bottom-up millimetres pass through 297 - y. The inset
    // keeps the loop off the square's edges, where antialiasing mixes colours.
    auto px = [](double mm) { return static_cast<std::size_t>(mm / 25.4 * DPI); };
    for (std::size_t y = px(297 - y_mm - side + inset); y < px(297 - y_mm - inset); ++y) {
      for (std::size_t x = px(x_mm + inset); x < px(x_mm + side - inset); ++x) f(x, y);
    }
  }
  // All three channels under 160; this one test decides both ruled-line pixels in the reference
  // and module pixels in the shown page.
  static bool dark(Pixel p) { return p.r < 160 && p.g < 160 && p.b < 160; }

  testing::ScratchDir dir_;
  std::filesystem::path pdf_, reference_;
  image::Image shown_, lines_;
};

TEST_P(SeeThroughPictures, QrBackgroundPrintsOpaqueOverTheRuledLines) {
  int line_pixels = 0, covered = 0, red = 0, modules = 0, other = 0;
  // Pixels inside the code are sorted into red background, dark modules and anything else. A
  // reference line pixel counts as covered when the shown page is red there.
  each_pixel(QR_X, QR_Y, QR_SIDE, 0.5, [&](std::size_t x, std::size_t y) {
    Pixel under = at(lines_, x, y), seen = at(shown_, x, y);
    const bool is_red = seen.r > 200 && seen.g < 80 && seen.b < 80;
    if (is_red) ++red;
    else if (dark(seen)) ++modules;
    else ++other;
    if (dark(under)) {
      ++line_pixels;
      if (is_red) ++covered;
    }
  });
  EXPECT_GT(line_pixels, 500) << "the ruled lines run under the code";
  EXPECT_GT(modules, 5000) << "the code's modules are drawn";
  // A quarter of line pixels must be covered, because modules drawn over a line also hide it
  // without being red.
  EXPECT_GT(covered, line_pixels / 4) << "line pixels hidden by the code's background";
  // Only module edges blend the two colours (the code's picture is finer than this render, so
  // every edge does); nothing of the page shows through.
  EXPECT_LT(other, (red + modules) / 25) << "pixels neither background nor module";
}

TEST_P(SeeThroughPictures, TransparentPngAreasShowThePage) {
  int differ = 0, blue = 0, line_pixels = 0;
  // The frame, away from the green square's antialiased edge (the square spans 10 to 30 mm).
  each_pixel(IMG_X, IMG_Y, IMG_SIDE, 0.5, [&](std::size_t x, std::size_t y) {
    // x_mm and y_mm are measured from the image's corner, bottom-up. The square covers 10 to 30
    // mm, so 9 to 31 leaves a 1 mm margin for its edge.
    double x_mm = x * 25.4 / DPI - IMG_X, y_mm = 297 - y * 25.4 / DPI - IMG_Y;
    bool near_square = x_mm > 9 && x_mm < 31 && y_mm > 9 && y_mm < 31;
    Pixel under = at(lines_, x, y), seen = at(shown_, x, y);
    // Blue is counted before the early return, so pixels near the square must not be blue either.
    if (seen.b > 200 && seen.r < 80 && seen.g < 80) ++blue;
    if (near_square) return;
    if (dark(under)) ++line_pixels;
    // Outside that margin every channel must match the reference within 12, so the page shows
    // through the frame.
    if (std::abs(under.r - seen.r) > 12 || std::abs(under.g - seen.g) > 12 || std::abs(under.b - seen.b) > 12) ++differ;
  });
  EXPECT_GT(line_pixels, 100) << "the ruled lines run under the image";
  EXPECT_EQ(differ, 0) << "frame pixels that do not show the page";
  EXPECT_EQ(blue, 0) << "pixels in the colour stored under the transparency";
  Pixel centre = Pixel{};
  // A 2 mm square at the image's centre; the last pixel visited is kept and must be the opaque
  // green.
  each_pixel(IMG_X + 19, IMG_Y + 19, 2, 0, [&](std::size_t x, std::size_t y) { centre = at(shown_, x, y); });
  EXPECT_TRUE(centre.r < 40 && centre.g > 120 && centre.b < 40) << centre.r << "," << centre.g << "," << centre.b;
}

// Each see-through test runs once per renderer, named poppler or mupdf.
INSTANTIATE_TEST_SUITE_P(Renderers, SeeThroughPictures,
                         ::testing::Values(testing::Renderer::poppler, testing::Renderer::mupdf),
                         [](const auto& info) { return info.param == testing::Renderer::poppler ? "poppler" : "mupdf"; });

// A fully see-through and a half see-through QR code, a 400x200 PNG with alpha 0, and a 96x96 PNG
// with alpha 255. The expected listing shows a soft mask only for the alpha-0 PNG.
TEST(SeeThroughPictureMasks, AreListedAndTheDocumentChecksClean) {
  testing::ScratchDir dir;
  auto t = testing::empty_template();
  records::QRCodeElement qr;
  qr.options.data = "mask";
  qr.options.size = 120;
  qr.options.foreground_color = {0, 0, 0};
  qr.options.background_color = {255, 255, 255};
  qr.options.error_correction = "M";
  qr.options.shape = "square";
  qr.options.transparency = 100;
  t.qr_codes.push_back(qr);
  records::QRCodeElement half = qr;
  half.options.transparency = 50;
  half.position = {50, 0};
  t.qr_codes.push_back(half);
  records::ImageElement seen_through;
  seen_through.image_data = testing::solid_png(400, 200, {0, 0, 255}, 0);
  seen_through.position = {0, 100};
  t.image_elements.push_back(seen_through);
  records::ImageElement opaque_alpha;  // an alpha channel that is opaque everywhere needs no mask
  opaque_alpha.image_data = testing::solid_png(96, 96, {0, 0, 255}, 255);
  opaque_alpha.position = {0, 180};
  t.image_elements.push_back(opaque_alpha);
  auto bytes = generate_pdf_document(t, nullptr, nullptr);
  ASSERT_TRUE(bytes) << bytes.error().message;
  auto pdf = dir.write("masks.pdf", *bytes);
  auto check = testing::run("qpdf --check '" + pdf.string() + "'");
  EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos) << check.output;
  // judge_pdf's output for the bytes must be empty, on top of qpdf's check.
  EXPECT_EQ(testing::judge_pdf(*bytes), "");
  auto list = testing::run("pdfimages -list '" + pdf.string() + "'");
  std::vector<std::string> kinds;
  std::istringstream in(list.output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string page, num, type, width, height, color, comp, bpc;
    // Colour space and bits per component are kept too, so the mask shows as gray 8-bit beside the
    // rgb images.
    if (words >> page >> num >> type >> width >> height >> color >> comp >> bpc && page == "1") {
      kinds.push_back(type + " " + width + "x" + height + " " + color + " " + bpc);
    }
  }
  // The resampled image's mask is resampled with it (400 x 200 px shrunk to 100 x 50 mm).
  // QR codes print their see-through background opaque: no mask (120 px drawn at 13 px a module).
  EXPECT_EQ(kinds, (std::vector<std::string>{"image 377x377 rgb 8", "image 377x377 rgb 8", "image 377x188 rgb 8",
                                             "smask 377x188 gray 8", "image 96x96 rgb 8"}))
      << list.output;
}

TEST(BuiltFamilies, EachEmbedsAsASubsetAndItsTextReadsBack) {
  std::vector<std::string> families;
  // One family per non-empty line of the source tree's list; exactly 43 are expected.
  std::ifstream list(std::filesystem::path(PAGEMINT_SOURCE_DIR) / "fonts/families.txt");
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) families.push_back(line);
  }
  ASSERT_EQ(families.size(), 43u);
  testing::ScratchDir dir;
  testing::WorkingDir cwd(dir.path());
  auto t = testing::empty_template();
  t.line_spacing = 6;
  for (std::size_t i = 0; i < families.size(); ++i) {
    // Two columns 85 mm apart and rows 6 mm apart from 250 mm down: i = 5 lands at x 85, y 250 - 2
    // * 6 = 238.
    t.text_elements.push_back({"Family " + families[i], families[i], 9, {0, 0, 0}, {(i % 2) * 85.0, 250 - (i / 2) * 6.0}});
  }
  // Events captured at "warn" during generation must be none.
  auto capture = log::capture_for_testing("warn");
  auto result = generate_pdf_document(t, nullptr, nullptr);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(capture.events().empty()) << capture.events()[0].message;
  EXPECT_EQ(testing::judge_pdf(*result), "");
  auto pdf = dir.write("families.pdf", *result);
  auto fonts = testing::run("pdffonts '" + pdf.string() + "'");
  // Each family must show up as an embedded CID subset with unicode, 43 matches in all.
  std::regex subset(R"([A-Z]{6}\+\S+\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes)");
  EXPECT_EQ(std::distance(std::sregex_iterator(fonts.output.begin(), fonts.output.end(), subset), std::sregex_iterator()),
            43)
      << fonts.output;
  // "-" sends the text to standard output, so it is read from the command's output.
  auto text = testing::run("pdftotext -raw '" + pdf.string() + "' -");
  for (const auto& family : families) {
    EXPECT_NE(text.output.find("Family " + family), std::string::npos) << family;
  }
}

}  // namespace
}  // namespace pagemint::pdf
