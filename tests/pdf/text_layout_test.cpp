// Text on paper on Unicode's own footing: the bidirectional order and the grapheme clusters of
// our line layout against Unicode's conformance data, and through the real composer numbers in
// right-to-left lines, decomposed Vietnamese, the text three extractors give back, the size of a
// page with a few kanji, and the scripts of the shipped faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
  for (const Glyph& g : glyphs) out += g.text;
  return out;
}

enum class Extractor { poppler, mupdf, pdfminer };

// An extractor's output line by line, blanks at the ends dropped and those between words made one
// (readers add a blank of their own where a gap looks like one).
std::vector<std::string> normalised_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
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

std::vector<std::string> extracted_lines(const std::filesystem::path& pdf, Extractor tool) {
  auto file = "'" + pdf.string() + "'";
  std::string command = tool == Extractor::poppler ? "pdftotext " + file + " -"
                        : tool == Extractor::mupdf ? "mutool draw -q -F txt -o - " + file
                                                   : "pdf2txt " + file;
  auto r = testing::run(command + " 2>/dev/null");
  EXPECT_EQ(r.status, 0) << command;
  return normalised_lines(r.output);
}

// The page's text as an extractor gives it, line by line.
std::vector<std::string> extracted_lines(const std::vector<std::uint8_t>& pdf, Extractor tool) {
  testing::ScratchDir dir;
  return extracted_lines(dir.write("page.pdf", pdf), tool);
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

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : " | ") + line;
  return out;
}

// What each reader gives back for a line: the typed text where its design allows. Where it does
// not (as the installed versions behave), what it gives instead:
// - pdftotext orders a line by rules of its own rather than UAX #9. The page reads right to left
//   when most of its letters do. Digits and the signs and blanks after them up to the next
//   right-to-left letter are one left-to-right section kept in the order drawn, so in right-to-left
//   text the blank after a number comes back before it, and an Arabic percent, drawn left of its
//   number, comes first. A right-to-left section is read backwards character by character, so
//   a Hebrew letter's points come back before it, last first.
// - pdfminer.six has no bidirectional ordering: it reads glyphs in the order drawn (the typed
//   order) and ends a line where two glyphs in a row lie more than twice a glyph's width apart, as
//   the two sides of a number or of a phrase in the other direction do; the pieces come out left
//   to right, each as typed.
// - MuPDF (whose version here ignores replacement text) gives U+FFFD for a glyph of a character
//   drawn in more glyphs than it has characters where that glyph has an advance (a Bengali o,
//   drawn in two parts around its consonant); painted as an outline, the part would leave a gap
//   that MuPDF and pdfminer read as a blank or a break.
// Otherwise MuPDF gives back every line as typed, and no reader gets a character for a glyph
// without advance that stands for none (Arabic dots drawn apart from their letters, the ring of
// Thai sara am).
struct ReadBack {
  const char* typed;
  const char* poppler = nullptr;  // none: as typed
  const char* mupdf = nullptr;
  const char* pdfminer = nullptr;  // lines joined by " | "
};

const ReadBack READ_BACK[] = {
    // Numbers, decimals, times, dates, phone numbers and percents in Hebrew and Arabic.
    {"המחיר 12.50 ש״ח", "המחיר 12.50ש״ח", nullptr, "ש״ח | 12.50 | המחיר"},
    {"בשעה 10:30 בבוקר", "בשעה 10:30בבוקר", nullptr, "בבוקר | 10:30 | בשעה"},
    {"תאריך 12/05/2024 היום", "תאריך 12/05/2024היום", nullptr, "היום | 12/05/2024 | תאריך"},
    {"טלפון 03-1234567 בבית", "טלפון 03-1234567בבית", nullptr, "בבית | 03-1234567 | טלפון"},
    {"הנחה 25% היום", "הנחה 25%היום", nullptr, "25% היום | הנחה"},
    {"السعر 12.50 دينار", "السعر 12.50دينار", nullptr, "دينار | 12.50 | السعر"},
    {"الساعة ١٠:٣٠ مساء", "الساعة ١٠:٣٠مساء", nullptr, "مساء | ١٠:٣٠ | الساعة"},
    {"موعد 12/05/2024 غدا", "موعد 12/05/2024غدا", nullptr, "غدا | 12/05/2024 | موعد"},
    {"خصم 25% اليوم", "خصم %25اليوم"},
    // Left-to-right lines with right-to-left phrases.
    {"Call שלום עולם now", "nowשלום עולם Call", nullptr, "Call | שלום עולם | now"},
    {"Price: מחיר 12.50 today", "Price: 12.50 מחירtoday", nullptr, "Price: | 12.50 | מחיר | today"},
    {"Meet דוד at 10:30 in תל אביב", "תל אביב at 10:30 inדוד Meet", nullptr, "Meet דוד at 10:30 in | תל אביב"},
    {"Note: السعر 25% اليوم", "السعر %25اليوم Note:", nullptr, "Note: | السعر 25% اليوم"},
    // Arabic letters sharing base glyphs and dots drawn apart, lam-alef, Persian, Urdu.
    {"جميع رزق بيت نبت"},
    {"سلام عليكم"},
    {"پدر ژاله چای گل"},
    {"ٹوپی ڈاک پڑھنا"},
    // Hebrew with points; stacked Latin marks; Thai sara am and Bengali o, each drawn as two glyphs.
    {"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \u05D1\u05B0\u05BC\u05E8\u05B5\u05D0\u05E9\u05B4\u05C1\u05D9\u05EA "
     "\u05E9\u05B7\u05C1\u05D1\u05B8\u05BC\u05EA",
     "\u05C1\u05B8\u05E9\u05DC\u05B9\u05D5\u05DD \u05BC\u05B0\u05D1 "
     "\u05B5\u05E8\u05D0\u05C1\u05B4\u05E9\u05D9\u05EA \u05C1\u05B7\u05E9\u05BC\u05B8\u05D1\u05EA"},
    {"a\u0301\u0323 o\u0302\u0300 e\u0308\u0304"},
    {"ขอบคุณสำหรับจดหมาย"},
    {"\u0995\u09CB\u09A5\u09BE\u09AF\u09BC", nullptr, "\u0995\uFFFD\u09CB\u09A5\u09BE\u09AF\u09BC"},
};

TEST(TextOnPaper, EachReaderGivesBackTheTypedTextAsFarAsItsDesignAllows) {
  struct Page {
    std::string font;
    const ReadBack* row;
    std::filesystem::path file;
  };
  testing::ScratchDir dir;
  std::vector<Page> pages;
  std::string files;
  for (const char* font : {"Helvetica", "Lato"}) {
    for (const ReadBack& row : READ_BACK) {
      auto pdf = compose({element(row.typed, font)});
      EXPECT_EQ(testing::judge_pdf(pdf), "") << row.typed;
      pages.push_back({font, &row, dir.write(std::to_string(pages.size()) + ".pdf", pdf)});
      files += " '" + pages.back().file.string() + "'";
    }
  }
  // pdfminer reads all pages in one run (starting it takes most of its time); each page's text
  // ends with a form feed.
  auto mined = testing::run("pdf2txt" + files + " 2>/dev/null");
  ASSERT_EQ(mined.status, 0);
  std::vector<std::string> mined_pages = fields(mined.output, '\f');
  ASSERT_GE(mined_pages.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const ReadBack& row = *pages[i].row;
    SCOPED_TRACE(pages[i].font + ": " + row.typed);
    EXPECT_EQ(joined(extracted_lines(pages[i].file, Extractor::poppler)), row.poppler ? row.poppler : row.typed);
    EXPECT_EQ(joined(extracted_lines(pages[i].file, Extractor::mupdf)), row.mupdf ? row.mupdf : row.typed);
    EXPECT_EQ(joined(normalised_lines(mined_pages[i])), row.pdfminer ? row.pdfminer : row.typed);
  }
}

// A glyph that stands for no character is painted as its outline, exactly where the shaper
// places the glyph, and not shown as text.
TEST(TextOnPaper, GlyphsOfNoCharacterArePaintedWhereTheShaperPlacesThem) {
  struct Case {
    const char* face;
    const char* text;
    std::size_t painted;
  };
  const Case cases[] = {{"NotoSansArabic", "جميع", 2}, {"NotoSansThai", "สำ", 1}};
  const auto fallback = std::filesystem::path(PAGEMINT_BINARY_DIR) / "fonts" / "fallback";
  const double size = 14, upem = 1000;  // both faces have 1000 units to the em
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testing::ScratchDir dir;
    auto pdf = compose({element(c.text, "Helvetica", 200, size)});
    // The glyphs shown as text, in the order drawn, are the typed text and nothing more.
    std::u32string shown;
    for (const Glyph& g : traced_glyphs(pdf)) shown += g.text;
    EXPECT_EQ(utf8(shown), c.text);
    // Where hb-shape puts each glyph without advance (the ones standing for nothing here), in
    // points from the run's start: x from, x to, y from, y to.
    std::ofstream(dir.path() / "text.txt") << c.text;
    auto shaped = testing::run("hb-shape --features=-kern,-liga,-clig,-dlig,-hlig,-calt --no-glyph-names --show-extents "
                               "--text-file='" + (dir.path() / "text.txt").string() + "' '" +
                               (fallback / (std::string(c.face) + "-Regular.ttf")).string() + "'");
    ASSERT_EQ(shaped.status, 0) << shaped.output;
    static const std::regex glyph(R"re((\d+)=\d+(?:@(-?\d+),(-?\d+))?\+(-?\d+)<(-?\d+),(-?\d+),(-?\d+),(-?\d+)>)re");
    std::vector<std::array<double, 4>> want;
    double pen = 0;
    for (auto it = std::sregex_iterator(shaped.output.begin(), shaped.output.end(), glyph); it != std::sregex_iterator(); ++it) {
      auto n = [&](int k) { return (*it)[k].matched ? std::stod((*it)[k]) : 0.0; };
      if (n(4) == 0) {
        double x = pen + n(2) + n(5), y = n(3) + n(6);
        want.push_back({x * size / upem, (x + n(7)) * size / upem, (y + n(8)) * size / upem, y * size / upem});
      }
      pen += n(4);
    }
    ASSERT_EQ(want.size(), c.painted) << shaped.output;
    // The paths MuPDF paints, in the text's own space (the page's rules are stroked, not filled).
    auto trace = testing::run("mutool trace '" + dir.write("page.pdf", pdf).string() + "'");
    std::vector<std::array<double, 4>> got;
    static const std::regex point(R"re( (x|y)[123]?="(-?[0-9.]+)")re");
    std::istringstream in(trace.output);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("<fill_path")) {
        inside = true;
        got.push_back({1e9, -1e9, 1e9, -1e9});
      } else if (line.starts_with("</fill_path")) {
        inside = false;
      } else if (inside) {
        for (auto it = std::sregex_iterator(line.begin(), line.end(), point); it != std::sregex_iterator(); ++it) {
          double v = std::stod((*it)[2]);
          auto& box = got.back();
          std::size_t k = (*it)[1] == "x" ? 0 : 2;
          box[k] = std::min(box[k], v);
          box[k + 1] = std::max(box[k + 1], v);
        }
      }
    }
    ASSERT_EQ(got.size(), want.size()) << trace.output;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    for (std::size_t i = 0; i < got.size(); ++i) {
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[i][k], want[i][k], 0.05) << "outline " << i << ", bound " << k;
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
