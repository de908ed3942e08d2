// Texts in every script the interface's languages use, through the real composer, in standard
// and custom fonts and as the watermark: the paper gives the typed text back, lines and order kept.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include <sstream>

#include "pdf/generator.hpp"
#include "support.hpp"

namespace pagemint::pdf {
namespace {

struct Sample {
  const char* name;
  const char* text;
};

// Each sample is written as the user typed it; a line feed makes two lines on the paper.
constexpr Sample SAMPLES[] = {
    {"latin", "Caf\u00e9 e\u0301a\u0308n\u0303 Vie\u0323\u0302t"},
    {"polish", "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144"},
    {"greek", "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5"},
    {"cyrillic", "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"},
    {"hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"},
    {"arabic", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
    {"japanese", "\u3053\u3093\u306b\u3061\u306f\u4e16\u754c"},
    {"lines", "Line one\nLine two"},
    {"tab", "Name:\tValue"},
};

std::string extract_text(const std::vector<std::uint8_t>& pdf, bool raw = false) {
  testing::ScratchDir dir;
  auto file = dir.write("page.pdf", pdf);
  if (const char* keep = std::getenv("PAGEMINT_KEEP_PDF")) std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
  auto r = testing::run(std::string(raw ? "pdftotext -raw '" : "pdftotext '") + file.string() + "' -");
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// Lines as pdftotext gives them, blanks and tabs between words made one blank, without the
// embedding marks it puts around right-to-left text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    for (const char* mark : {"\u202B", "\u202C"}) {
      for (auto at = line.find(mark); at != std::string::npos; at = line.find(mark)) line.erase(at, 3);
    }
    std::string clean;
    for (char c : line) {
      bool blank = c == ' ' || c == '\t' || c == '\f';
      if (blank && (clean.empty() || clean.back() == ' ')) continue;
      clean += blank ? ' ' : c;
    }
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    if (!clean.empty()) lines.push_back(clean);
  }
  return lines;
}

std::vector<std::string> expected_lines(std::string_view text) {
  std::string copy(text);
  return lines_of(copy);
}

class ScriptsInFonts : public ::testing::TestWithParam<const char*> {};

TEST_P(ScriptsInFonts, PrintAsTyped) {
  auto t = testing::empty_template();
  double y = 240;
  for (const Sample& s : SAMPLES) {
    records::TextElement e;
    e.text = s.text;
    e.font = GetParam();
    e.font_size = 14;
    e.color = {0, 0, 0};
    e.position = {5, y};
    t.text_elements.push_back(e);
    y -= 22;
  }
  auto pdf = generate_pdf_document(t, {}, {});
  ASSERT_TRUE(pdf) << pdf.error().message;
  EXPECT_EQ(testing::judge_pdf(*pdf), "");
  std::vector<std::string> want;
  for (const Sample& s : SAMPLES) {
    for (auto& line : expected_lines(s.text)) want.push_back(line);
  }
  EXPECT_EQ(lines_of(extract_text(*pdf)), want);
}

INSTANTIATE_TEST_SUITE_P(Fonts, ScriptsInFonts,
                         ::testing::Values("Helvetica", "TimesRoman", "Courier", "HelveticaBoldOblique", "Open Sans",
                                           "Rubik", "Lora", "Inter", "Merriweather", "Playfair Display", "EB Garamond"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, ' ');
                           return name;
                         });

class ScriptsAsWatermark : public ::testing::TestWithParam<Sample> {};

TEST_P(ScriptsAsWatermark, PrintAsTyped) {
  auto t = testing::empty_template();
  t.watermark = records::Watermark{GetParam().text, 36, {200, 0, 0}, 0.3, 0};
  auto pdf = generate_pdf_document(t, {}, {});
  ASSERT_TRUE(pdf) << pdf.error().message;
  EXPECT_EQ(lines_of(extract_text(*pdf)), expected_lines(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Samples, ScriptsAsWatermark, ::testing::ValuesIn(SAMPLES),
                         [](const auto& info) { return std::string(info.param.name); });

// The default watermark of every interface language, at the editor's defaults (48 pt, grey, 0.3,
// turned 45 degrees), prints its text.
TEST(DefaultWatermarks, EveryLanguagePrintsItsOwn) {
  const std::filesystem::path locales = std::filesystem::path(PAGEMINT_SOURCE_DIR) / "frontend/foundation/locales";
  std::size_t languages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(locales)) {
    std::ifstream in(entry.path() / "translation.json");
    if (!in) continue;
    auto json = nlohmann::json::parse(in);
    std::string text = json.at("watermarkEditor").at("defaultText").get<std::string>();
    SCOPED_TRACE(entry.path().filename().string() + ": " + text);
    auto t = testing::empty_template();
    t.watermark = records::Watermark{text, 48, {128, 128, 128}, 0.3, 45};
    auto pdf = generate_pdf_document(t, {}, {});
    ASSERT_TRUE(pdf) << pdf.error().message;
    // Turned text comes out a letter or two per line, in the order it was drawn.
    std::string joined;
    for (const auto& line : lines_of(extract_text(*pdf, true))) joined += line;
    EXPECT_EQ(joined, text);
    ++languages;
  }
  EXPECT_EQ(languages, 10u);
}

}  // namespace
}  // namespace pagemint::pdf
