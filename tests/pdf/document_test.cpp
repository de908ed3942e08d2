// Whole documents judged by outside tools: qpdf, poppler and mupdf.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "util/log.hpp"

#include "pdf/generator.hpp"
#include "support.hpp"

namespace pagemint::pdf {
namespace {

constexpr const char* SQUARE_LOGO =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><circle cx="20" cy="20" r="18" fill="#c03"/></svg>)";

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
  void SetUp() override {
    auto font = testing::read_file(testing::system_test_font());
    ASSERT_FALSE(font.empty());
    dir_.write("fonts/Judge-Sans-400-normal.ttf", font);
    testing::WorkingDir cwd(dir_.path());
    auto result = generate_pdf_document(full_template(), nullptr, nullptr);
    ASSERT_TRUE(result) << result.error().message;
    pdf_ = dir_.write("full.pdf", *result);
  }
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

TEST_F(FullDocument, EmbedsTheCustomFontOnceAsASubset) {
  std::string out = tool("pdffonts");
  // name type encoding emb sub uni object ID
  std::regex custom(R"([A-Z]{6}\+DejaVuSans\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes)");
  auto begin = std::sregex_iterator(out.begin(), out.end(), custom);
  EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 1) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(Times-Roman\s+Type 1\s+WinAnsi\s+no\s+no\s+no)"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(Helvetica\s+Type 1\s+WinAnsi\s+no\s+no\s+no)"))) << out;
}

TEST_F(FullDocument, GivesOnlyTheVectorLogoASoftMask) {
  std::string out = tool("pdfimages -list");
  std::vector<std::string> kinds;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string page, num, type, width, height;
    if (words >> page >> num >> type >> width >> height && page == "1") kinds.push_back(type + " " + width + "x" + height);
  }
  // Three QR codes at 150 px, the logo of 0.25 x 39.6875 mm at 288 dpi, its mask, the image.
  EXPECT_EQ(kinds, (std::vector<std::string>{"image 150x150", "image 150x150", "image 112x112", "smask 112x112",
                                             "image 150x150", "image 377x188"}))
      << out;
}

TEST_F(FullDocument, DrawsAVectorisedCodeWithoutVectorDataWithNoLogoAtAll) {
  image::Image page = testing::render_page(pdf_, 50);
  // The third code's centre: its raster logo (solid green) must not have been blended in.
  const double centre_x = 20 + 120 + 150 / 3.7795277 / 2, centre_y = 20 + 200 + 150 / 3.7795277 / 2;
  auto x = static_cast<std::size_t>(centre_x / 25.4 * 50);
  auto y = static_cast<std::size_t>((297 - centre_y) / 25.4 * 50);
  for (std::size_t dy = 0; dy < 3; ++dy) {
    for (std::size_t dx = 0; dx < 3; ++dx) {
      const std::uint8_t* p = &page.pixels[((y + dy - 1) * page.width + x + dx - 1) * page.channels];
      EXPECT_FALSE(p[1] > p[0] + 40 && p[1] > p[2] + 40) << "green at the code's centre";
    }
  }
}

TEST_F(FullDocument, RendersInMupdfWithoutWarnings) {
  auto png = dir_.path() / "mutool.png";
  auto r = testing::run("mutool draw -q -r 50 -o '" + png.string() + "' '" + pdf_.string() + "'");
  EXPECT_EQ(r.status, 0);
  // Debian's mutool is built without colour management and says so for every file.
  std::string out = std::regex_replace(r.output, std::regex("warning: ICC support is not available\n"), "");
  EXPECT_EQ(out, "");
}

TEST(BuiltFamilies, EachEmbedsAsASubsetAndItsTextReadsBack) {
  std::vector<std::string> families;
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
    t.text_elements.push_back({"Family " + families[i], families[i], 9, {0, 0, 0}, {(i % 2) * 85.0, 250 - (i / 2) * 6.0}});
  }
  auto capture = log::capture_for_testing("warn");
  auto result = generate_pdf_document(t, nullptr, nullptr);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(capture.events().empty()) << capture.events()[0].message;
  EXPECT_EQ(testing::judge_pdf(*result), "");
  auto pdf = dir.write("families.pdf", *result);
  auto fonts = testing::run("pdffonts '" + pdf.string() + "'");
  std::regex subset(R"([A-Z]{6}\+\S+\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes)");
  EXPECT_EQ(std::distance(std::sregex_iterator(fonts.output.begin(), fonts.output.end(), subset), std::sregex_iterator()),
            43)
      << fonts.output;
  auto text = testing::run("pdftotext -raw '" + pdf.string() + "' -");
  for (const auto& family : families) {
    EXPECT_NE(text.output.find("Family " + family), std::string::npos) << family;
  }
}

}  // namespace
}  // namespace pagemint::pdf
