// Text on paper on Unicode's own footing: the bidirectional order and the grapheme clusters of
// our line layout against Unicode's conformance data, and through the real composer numbers in
// right-to-left lines, decomposed Vietnamese, the text three extractors give back, the size of a
// page with a few kanji, and the scripts of the shipped faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/fonts.hpp"
#include "pdf/generator.hpp"
#include "support.hpp"
#include "util/utf8.hpp"

namespace pagemint::pdf {
namespace {

std::u32string u32(std::string_view utf8) {
  auto cps = decode_utf8(utf8);
  return {cps.begin(), cps.end()};
}

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) util::append_utf8(out, cp);
  return out;
}

std::vector<std::string> fields(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) out.push_back(field);
  return out;
}

std::u32string hex_code_points(const std::string& text) {
  std::u32string out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out += static_cast<char32_t>(std::stoul(word, nullptr, 16));
  return out;
}

// Lines where ICU 72 departs from the data: a mark after a bracket pair resolved by rule N0
// keeps the pair's old direction, and one run of nested embeddings. None occurs in a letter.
const std::vector<std::string> ICU_DEPARTS = {
    "202D 0661 202B 0662 202C 2068 0663 2069 202B 0664 202C 0665 202C",
    "05D0 0028 05D1 0029 0331",
    "05D0 0028 0332 05D1 0029 0333",
    "0661 0028 0662 0029 0331",
    "0661 0028 0332 0662 0029 0333",
    "0041 200F 005B 05D0 005D 200D 20D6",
    "0041 200F 005B 200D 20D6 05D0 005D 200D 20D6",
    "0041 200F 005B 200D 200B 20D6 05D0 005D 200B 200D 20D6",
    "0061 202A 0062 202C 0020 0031 0020 0032",
};

// Every line of the conformance data for a left-to-right paragraph: the levels and the visual
// order our layout gives. Characters the algorithm removes (level x) are not compared.
TEST(Bidi, ConformanceDataThroughOurLayout) {
  std::ifstream in("/usr/share/unicode/BidiCharacterTest.txt");
  ASSERT_TRUE(in) << "unicode-data is not installed";
  std::string line;
  std::size_t tried = 0, wrong = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = fields(line, ';');
    if (f.size() < 5 || f[1] != "0" || std::find(ICU_DEPARTS.begin(), ICU_DEPARTS.end(), f[0]) != ICU_DEPARTS.end()) continue;
    std::u32string text = hex_code_points(f[0]);
    std::istringstream level_words(f[3]), order_words(f[4]);
    std::vector<int> want_levels;
    for (std::string w; level_words >> w;) want_levels.push_back(w == "x" ? -1 : std::stoi(w));
    std::vector<std::size_t> want_order;
    for (std::string w; order_words >> w;) want_order.push_back(std::stoul(w));
    std::vector<int> levels = bidi_levels(text);
    std::vector<std::size_t> order;
    for (std::size_t i : visual_order(text)) {
      if (want_levels[i] >= 0) order.push_back(i);
    }
    bool same = order == want_order;
    for (std::size_t i = 0; i < text.size() && same; ++i) same = want_levels[i] < 0 || want_levels[i] == levels[i];
    if (!same && ++wrong <= 20) ADD_FAILURE() << "line: " << line;
    ++tried;
  }
  EXPECT_GT(tried, 30000u);
  EXPECT_EQ(wrong, 0u);
}

TEST(GraphemeClusters, ConformanceDataThroughOurSplitter) {
  std::ifstream in("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  ASSERT_TRUE(in) << "unicode-data is not installed";
  std::string line;
  std::size_t tried = 0, wrong = 0;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    if (line.empty()) continue;
    // "÷ 0020 × 0308 ÷": a boundary before each code point marked ÷, and at the end.
    std::u32string text;
    std::vector<std::size_t> want;
    std::istringstream words(line);
    for (std::string w; words >> w;) {
      if (w == "\xC3\xB7") {
        want.push_back(text.size());
      } else if (w != "\xC3\x97") {
        text += static_cast<char32_t>(std::stoul(w, nullptr, 16));
      }
    }
    if (grapheme_boundaries(text) != want && ++wrong <= 5) ADD_FAILURE() << "line: " << line;
    ++tried;
  }
  EXPECT_GT(tried, 600u);
  EXPECT_EQ(wrong, 0u);
}

// --- through the real composer ---

struct Glyph {
  std::string font;
  std::u32string text;
  double x = 0, y = 0, advance = 0;  // points; the advance at the glyph's size
};

std::vector<std::uint8_t> compose(const std::vector<records::TextElement>& elements) {
  auto t = testing::empty_template();
  t.text_elements = elements;
  auto pdf = generate_pdf_document(t, {}, {});
  EXPECT_TRUE(pdf) << pdf.error().message;
  return pdf ? *pdf : std::vector<std::uint8_t>{};
}

records::TextElement element(std::string text, std::string font, double y = 200, double size = 14) {
  return {std::move(text), std::move(font), size, {0, 0, 0}, {5, y}};
}

std::string xml_unescape(std::string s) {
  for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, std::strlen(from), to);
  }
  return s;
}

// The glyphs MuPDF draws, with the text each one's text map gives, in the order drawn.
std::vector<Glyph> traced_glyphs(const std::vector<std::uint8_t>& pdf) {
  testing::ScratchDir dir;
  auto file = dir.write("page.pdf", pdf);
  auto r = testing::run("mutool trace '" + file.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<Glyph> out;
  static const std::regex span(R"re(<span font="([^"]*)"[^>]*trm="([-0-9.]+) )re");
  static const std::regex glyph(R"re(<g unicode="([^"]*)" glyph="[^"]*" x="([-0-9.]+)" y="([-0-9.]+)" adv="([-0-9.]+)")re");
  std::istringstream in(r.output);
  std::string font;
  double size = 1;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, span)) {
      font = m[1];
      size = std::stod(m[2]);
    } else if (std::regex_search(line, m, glyph)) {
      out.push_back({font, u32(xml_unescape(m[1])), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]) * size});
    }
  }
  return out;
}

// The line's glyphs from left to right, by the text each stands for.
std::u32string left_to_right(std::vector<Glyph> glyphs) {
  std::stable_sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.x < b.x - 0.01; });
  std::u32string out;
  // Glyphs that only help draw a cluster (Arabic dots drawn apart) stand for nothing.
  for (const Glyph& g : glyphs) {
    if (g.text != U"\uFFFD") out += g.text;
  }
  return out;
}

enum class Extractor { poppler, mupdf, pdfminer };

// The page's text as an extractor gives it, line by line, blanks at the ends dropped and those
// between words made one (readers add a blank of their own where a gap looks like one).
std::vector<std::string> extracted_lines(const std::vector<std::uint8_t>& pdf, Extractor tool) {
  testing::ScratchDir dir;
  auto file = "'" + dir.write("page.pdf", pdf).string() + "'";
  std::string command = tool == Extractor::poppler ? "pdftotext " + file + " -"
                        : tool == Extractor::mupdf ? "mutool draw -q -F txt -o - " + file
                                                   : "pdf2txt " + file;
  auto r = testing::run(command + " 2>/dev/null");
  EXPECT_EQ(r.status, 0) << command;
  std::vector<std::string> lines;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    // pdftotext marks right-to-left text with embedding controls.
    for (const char* mark : {"\u202B", "\u202C", "\u202A", "\f"}) {
      for (auto at = line.find(mark); at != std::string::npos; at = line.find(mark)) line.erase(at, std::strlen(mark));
    }
    for (auto at = line.find("  "); at != std::string::npos; at = line.find("  ")) line.erase(at, 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    while (!line.empty() && line.front() == ' ') line.erase(0, 1);
    if (!line.empty() && !line.starts_with("warning:")) lines.push_back(line);
  }
  return lines;
}

constexpr Extractor EXTRACTORS[] = {Extractor::poppler, Extractor::mupdf, Extractor::pdfminer};
const char* name_of(Extractor e) { return e == Extractor::poppler ? "pdftotext" : e == Extractor::mupdf ? "mutool" : "pdf2txt"; }

struct BidiCase {
  const char* typed;
  const char* left_to_right;  // as UAX #9 orders it in a left-to-right paragraph
  bool poppler_keeps_order = true;  // pdftotext reorders by rules of its own the others
};

// Numbers, times, dates, phone numbers and percents inside Hebrew and Arabic, and right-to-left
// phrases inside a left-to-right line.
constexpr BidiCase NUMBERS_IN_RTL[] = {
    {"המחיר 12.50 ש״ח", "ח״ש 12.50 ריחמה"},
    {"בשעה 10:30 בבוקר", "רקובב 10:30 העשב"},
    {"תאריך 12/05/2024 היום", "םויה 12/05/2024 ךיראת"},
    {"טלפון 03-1234567 בבית", "תיבב 03-1234567 ןופלט"},
    {"הנחה 25% היום", "םויה 25% החנה"},
    {"السعر 12.50 دينار", "رانيد 12.50 رعسلا"},
    {"الساعة ١٠:٣٠ مساء", "ءاسم ١٠:٣٠ ةعاسلا"},
    {"موعد 12/05/2024 غدا", "ادغ 12/05/2024 دعوم"},
    {"خصم 25% اليوم", "مويلا %25 مصخ", false},
    {"Call שלום עולם now", "Call םלוע םולש now", false},
    {"Price: מחיר 12.50 today", "Price: 12.50 ריחמ today", false},
};

TEST(TextOnPaper, NumbersInRightToLeftLinesPrintInTheBidiOrderAndReadAsTyped) {
  for (const char* font : {"Helvetica", "Open Sans"}) {
    for (const BidiCase& c : NUMBERS_IN_RTL) {
      SCOPED_TRACE(std::string(font) + ": " + c.typed);
      auto pdf = compose({element(c.typed, font)});
      EXPECT_EQ(utf8(left_to_right(traced_glyphs(pdf))), c.left_to_right);
      // pdftotext places the blanks around a number in right-to-left text by its own rule; the
      // letters and digits come back in the typed order.
      auto no_blanks = [](std::string s) {
        std::erase(s, ' ');
        return s;
      };
      auto lines = extracted_lines(pdf, Extractor::poppler);
      ASSERT_EQ(lines.size(), 1u);
      if (c.poppler_keeps_order) {
        EXPECT_EQ(no_blanks(lines[0]), no_blanks(c.typed));
      }
    }
  }
}

// Vietnamese typed decomposed (as some keyboards and pasted text give it) and composed, in fonts
// without combining marks: every mark is drawn over its own letter in the letter's face, and the
// text comes back as typed.
TEST(TextOnPaper, VietnameseMarksStayOverTheirLettersInFontsWithoutCombiningMarks) {
  const std::string nfc = "Người Việt viết thư cho bà ngoại";
  const std::string nfd = "Ngu\u031B\u01A1\u0300i Vi\u00EA\u0323t vi\u00EA\u0301t thu\u031B cho ba\u0300 ngoa\u0323i";
  const std::string decomposed = "Ngu\u031Bo\u031B\u0300i Vie\u0302\u0323t vie\u0302\u0301t thu\u031B cho ba\u0300 ngoa\u0323i";
  for (const char* font : {"Roboto", "Manrope", "Open Sans", "Lato", "Poppins"}) {
    for (const std::string& typed : {nfc, nfd, decomposed}) {
      SCOPED_TRACE(std::string(font) + ": " + typed);
      auto pdf = compose({element(typed, font)});
      auto glyphs = traced_glyphs(pdf);
      ASSERT_FALSE(glyphs.empty());
      const Glyph* base = nullptr;
      for (const Glyph& g : glyphs) {
        if (g.advance > 0.01) {
          base = &g;
          continue;
        }
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(g.font, base->font) << "a mark in another face than its letter";
        // A mark's origin sits at its letter's start or end (its outline reaches back over it).
        const double slack = 0.05 * 14;
        EXPECT_GE(g.x, base->x - slack) << "a mark left of its letter " << utf8(base->text);
        EXPECT_LE(g.x, base->x + base->advance + slack)
            << "a mark right of its letter " << utf8(base->text) << ": " << g.x << " against " << base->x << " + "
            << base->advance;
      }
      for (Extractor tool : EXTRACTORS) {
        EXPECT_EQ(extracted_lines(pdf, tool), std::vector<std::string>{typed}) << name_of(tool);
      }
    }
  }
}

// Texts whose glyphs are shared between letters (Arabic and Persian forms), marks that stack or
// sit inside letters, and both directions in one line: each extractor gives back the typed text.
TEST(TextOnPaper, ExtractorsGiveBackTheTypedText) {
  struct Case {
    const char* text;
    std::vector<Extractor> exact;  // where the reader's own ordering keeps it
  };
  const Case cases[] = {
      {"جميع رزق بيت نبت", {Extractor::poppler, Extractor::pdfminer}},  // Arabic letters sharing base glyphs
      {"پدر ژاله چای گل", {Extractor::poppler, Extractor::pdfminer}},   // Persian
      {"ٹوپی ڈاک پڑھنا", {Extractor::poppler, Extractor::pdfminer}},    // Urdu
      {"שָׁלוֹם בְּרֵאשִׁית שַׁבָּת", {Extractor::mupdf, Extractor::pdfminer}},  // Hebrew with points
      {"a\u0301\u0323 o\u0302\u0300 e\u0308\u0304", {Extractor::mupdf, Extractor::pdfminer}},  // stacked Latin marks
      {"Meet דוד at 10:30 in תל אביב", {Extractor::mupdf}},  // both directions
  };
  for (const char* font : {"Helvetica", "Lato"}) {
    for (const Case& c : cases) {
      auto pdf = compose({element(c.text, font)});
      for (Extractor tool : c.exact) {
        SCOPED_TRACE(std::string(font) + ", " + name_of(tool) + ": " + c.text);
        EXPECT_EQ(extracted_lines(pdf, tool), std::vector<std::string>{c.text});
      }
    }
  }
}

// Pixels of the page that the text darkens, against the same page without it.
std::size_t inked_pixels(const std::vector<std::uint8_t>& pdf, const std::vector<std::uint8_t>& blank, testing::Renderer renderer) {
  testing::ScratchDir dir;
  image::Image shown = testing::render_page(dir.write("shown.pdf", pdf), 72, renderer);
  image::Image empty = testing::render_page(dir.write("empty.pdf", blank), 72, renderer);
  std::size_t inked = 0;
  for (std::size_t i = 0; i < shown.pixels.size() && i < empty.pixels.size(); ++i) {
    inked += shown.pixels[i] + 100 < empty.pixels[i];
  }
  return inked;
}

TEST(TextOnPaper, APageWithSevenKanjiStaysSmallAndEveryRendererDrawsThem) {
  auto pdf = compose({element("東京都千代田区", "Helvetica")});
  EXPECT_LT(pdf.size(), 30u * 1024u);
  EXPECT_EQ(extracted_lines(pdf, Extractor::poppler), std::vector<std::string>{"東京都千代田区"});
  EXPECT_EQ(testing::judge_pdf(pdf), "");
  auto blank = compose({});
  for (auto renderer : {testing::Renderer::poppler, testing::Renderer::mupdf}) {
    EXPECT_GT(inked_pixels(pdf, blank, renderer), 300u) << (renderer == testing::Renderer::poppler ? "poppler" : "mupdf");
  }
}

// A sentence in each script a shipped face covers prints in that face, its glyphs those
// HarfBuzz's own hb-shape gives for the face, and reads back as typed.
TEST(TextOnPaper, ScriptsOfTheShippedFacesPrintAsHarfBuzzShapesThem) {
  struct Case {
    const char* face;
    const char* text;
  };
  const Case cases[] = {
      {"NotoSansDevanagari", "नमस्ते, आपका पत्र मिला।"},
      {"NotoSansBengali", "আপনার চিঠি পেয়েছি।"},
      {"NotoSansTamil", "உங்கள் கடிதம் கிடைத்தது."},
      {"NotoSansThai", "ขอบคุณสำหรับจดหมาย"},
      {"NotoSansEthiopic", "ደብዳቤዎን ተቀብያለሁ።"},
  };
  const auto fallback = std::filesystem::path(PAGEMINT_BINARY_DIR) / "fonts" / "fallback";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto pdf = compose({element(c.text, "Helvetica")});
    auto glyphs = traced_glyphs(pdf);
    EXPECT_TRUE(std::any_of(glyphs.begin(), glyphs.end(), [&](const Glyph& g) { return g.font.find(c.face) != std::string::npos; }));
    // The composer's shaping of the text in the face against hb-shape's, with the features the
    // canvas leaves off left off.
    const auto file = fallback / (std::string(c.face) + "-Regular.ttf");
    testing::ScratchDir dir;
    std::ofstream(dir.path() / "text.txt") << c.text;
    auto shaped = testing::run("hb-shape --features=-kern,-liga,-clig,-dlig,-hlig,-calt --no-glyph-names --no-clusters "
                               "--no-positions --text-file='" + (dir.path() / "text.txt").string() + "' '" +
                               file.string() + "'");
    ASSERT_EQ(shaped.status, 0) << shaped.output;
    Document doc("Template", 210, 297, "Layer 1");
    auto font = doc.add_embedded_font(testing::read_file(file));
    ASSERT_TRUE(font);
    std::u32string text = u32(c.text);
    ShapedRun run = doc.shape(*font, text, 0, text.size(), false);
    std::string ours = "[";
    for (const ShapedGlyph& g : run.glyphs) ours += (ours.size() > 1 ? "|" : "") + std::to_string(g.gid);
    EXPECT_EQ(ours + "]\n", shaped.output);
    for (Extractor tool : EXTRACTORS) {
      // MuPDF gives U+FFFD for a glyph that stands for nothing (Thai's sara am is drawn as two).
      if (tool == Extractor::mupdf && std::string_view(c.face) == "NotoSansThai") continue;
      EXPECT_EQ(extracted_lines(pdf, tool), std::vector<std::string>{c.text}) << name_of(tool);
    }
  }
}

// Every script face the build ships (fonts/scripts.txt) is one the composer falls back to.
TEST(TextOnPaper, EveryShippedScriptFacePrintsItsScript) {
  const std::map<std::string, const char*> letters = {
      {"Devanagari", "क"}, {"Bengali", "ক"}, {"Gurmukhi", "ਕ"}, {"Gujarati", "ક"}, {"Tamil", "க"},
      {"Telugu", "క"},     {"Kannada", "ಕ"}, {"Malayalam", "ക"}, {"Sinhala", "ක"}, {"Thai", "ก"},
      {"Lao", "ກ"},        {"Khmer", "ក"},   {"Myanmar", "က"},  {"Ethiopic", "ሀ"},
  };
  std::ifstream in(std::filesystem::path(PAGEMINT_SOURCE_DIR) / "fonts/scripts.txt");
  std::size_t scripts = 0;
  for (std::string script; in >> script; ++scripts) {
    SCOPED_TRACE(script);
    auto letter = letters.find(script);
    ASSERT_NE(letter, letters.end()) << "a sample letter for the new script face is missing here";
    auto glyphs = traced_glyphs(compose({element(letter->second, "Helvetica")}));
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_NE(glyphs[0].font.find("NotoSans" + script), std::string::npos) << glyphs[0].font;
  }
  EXPECT_EQ(scripts, letters.size());
}

}  // namespace
}  // namespace pagemint::pdf
