// Text elements: standard and custom font names, the font folders and their order, the cache,
// the script warning and the CJK baseline.

#include "pdf/fonts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <fmt/format.h>
#include <hb.h>

#include <sstream>
#include <stdexcept>

#include "pdf/geometry.hpp"
#include "support.hpp"
#include "util/log.hpp"

namespace pagemint::pdf {
namespace {

// Each case pairs a font string with the standard font that parse_standard_font must return for
// it, or with nullopt when the string must not be taken as a standard font at all.
struct FontNameCase {
  const char* font;
  std::optional<StandardFont> standard;
};

class FontNames : public ::testing::TestWithParam<FontNameCase> {};

// One equality on the optional checks both kinds of case: that the right enumerator comes back,
// and that a rejected name yields nullopt rather than some near match.
TEST_P(FontNames, SelectStandardFontsOnlyByTheirExactName) {
  EXPECT_EQ(parse_standard_font(GetParam().font), GetParam().standard);
}

// Only the run-together spellings such as "HelveticaBold" are accepted. Lower case, hyphenated
// names such as "Times-Roman" and family names with spaces all give nullopt, so the match is exact
// and case-sensitive.
INSTANTIATE_TEST_SUITE_P(Fonts, FontNames,
                         ::testing::Values(FontNameCase{"Helvetica", StandardFont::helvetica},
                                           FontNameCase{"HelveticaBold", StandardFont::helvetica_bold},
                                           FontNameCase{"TimesBoldItalic", StandardFont::times_bold_italic},
                                           FontNameCase{"CourierOblique", StandardFont::courier_oblique},
                                           FontNameCase{"ZapfDingbats", StandardFont::zapf_dingbats},
                                           FontNameCase{"helvetica", std::nullopt},
                                           FontNameCase{"Helvetica-Bold", std::nullopt},
                                           FontNameCase{"Times-Roman", std::nullopt},
                                           FontNameCase{"Open Sans", std::nullopt}));

TEST(FontFiles, NameAndSearchOrder) {
  // Each space becomes one hyphen, so two spaces give two hyphens. Other characters such as the
  // dot are kept, and "-400-normal.ttf" is appended.
  EXPECT_EQ(custom_font_file_name("Open Sans"), "Open-Sans-400-normal.ttf");
  EXPECT_EQ(custom_font_file_name("PT  Serif.x"), "PT--Serif.x-400-normal.ttf");
  // With an executable folder, six candidates are expected in this order. First come three
  // relative to the working folder: fonts/, resources/fonts/ and the folder itself. Then come
  // fonts/ beside the executable, fonts/ one level up, and src-deskhost/fonts/ one level up.
  std::vector<std::filesystem::path> expected = {
      "fonts/A-400-normal.ttf",         "resources/fonts/A-400-normal.ttf",
      "A-400-normal.ttf",               "/opt/app/bin/fonts/A-400-normal.ttf",
      "/opt/app/bin/../fonts/A-400-normal.ttf", "/opt/app/bin/../src-deskhost/fonts/A-400-normal.ttf"};
  EXPECT_EQ(font_search_paths("A-400-normal.ttf", std::filesystem::path("/opt/app/bin")), expected);
  // Without an executable folder only the three working-folder candidates remain, so cutting the
  // list to its first three entries gives the expected answer.
  expected.resize(3);
  EXPECT_EQ(font_search_paths("A-400-normal.ttf", std::nullopt), expected);
}

TEST(FontFiles, NamesThatCouldLeaveTheFontFoldersAreNeverLookedUp) {
  // Each name climbs a folder ("..", even inside "x..y"), holds a separator of either kind, holds
  // a drive-style colon, or holds a NUL. The explicit length 3 keeps the NUL in the view instead
  // of ending the literal there.
  for (std::string_view name : std::initializer_list<std::string_view>{"../secret", "a/b", "a\\b", "C:font", "x..y", std::string_view("a\0b", 3)}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_FALSE(is_plain_font_name(name));
  }
  // Spaces and a single dot are still allowed, so the check does not reject all punctuation.
  EXPECT_TRUE(is_plain_font_name("Open Sans"));
  EXPECT_TRUE(is_plain_font_name("Font.v2"));

  testing::ScratchDir dir;
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  // The file sits directly in the scratch folder, which becomes the working folder.
  // "fonts/../escaped-400-normal.ttf" would therefore reach it, so a nullopt result shows the name
  // is refused before any lookup is tried.
  dir.write("escaped-400-normal.ttf", bytes);
  testing::WorkingDir cwd(dir.path());
  EXPECT_EQ(load_custom_font("../escaped"), std::nullopt);
}

TEST(FontFiles, WorkingFolderWinsAndTheCacheReadsNoFileTheSecondTime) {
  testing::ScratchDir dir;
  // Two different faces, as only a file that is a font is kept.
  std::vector<std::uint8_t> first = testing::read_file(testing::system_test_font());
  std::vector<std::uint8_t> second = testing::read_file("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  // The same name exists under fonts/ and under resources/fonts/ with different faces. Getting
  // `first` back shows that fonts/ is searched before resources/fonts/.
  auto winner = dir.write("fonts/Cache-Probe-One-400-normal.ttf", first);
  dir.write("resources/fonts/Cache-Probe-One-400-normal.ttf", second);
  // Probe Two exists only in resources/fonts/, so it is found through the second candidate.
  dir.write("resources/fonts/Cache-Probe-Two-400-normal.ttf", second);
  testing::WorkingDir cwd(dir.path());

  EXPECT_EQ(load_custom_font("Cache Probe One"), first);
  EXPECT_EQ(load_custom_font("Cache Probe Two"), second);
  // With both folders deleted, any later success can only come from the cache, not from disk.
  std::filesystem::remove_all(dir.path() / "fonts");
  std::filesystem::remove_all(dir.path() / "resources");
  // Both are served from memory now.
  EXPECT_EQ(load_custom_font("Cache Probe One"), first);
  EXPECT_EQ(load_custom_font("Cache Probe Two"), second);
  // A miss is not remembered.
  EXPECT_EQ(load_custom_font("Cache Probe Three"), std::nullopt);
  // Probe Three is written into the working folder itself, the third candidate. Succeeding now
  // proves the earlier nullopt was not stored.
  dir.write("Cache-Probe-Three-400-normal.ttf", second);
  EXPECT_EQ(load_custom_font("Cache Probe Three"), second);
}

TEST(FontFiles, TheBuiltFamiliesAreFoundBesideTheExecutable) {
  // The build puts the 43 families into fonts/ beside the executables.
  testing::ScratchDir empty;
  // The working folder is empty, so "Open Sans" can only be found through the executable-relative
  // candidates. The bytes must match the copy under PAGEMINT_BINARY_DIR/fonts.
  testing::WorkingDir cwd(empty.path());
  auto bytes = load_custom_font("Open Sans");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, testing::read_file(std::filesystem::path(PAGEMINT_BINARY_DIR) / "fonts/Open-Sans-400-normal.ttf"));
}

// `flags` is what detect_scripts must return. Going by the cases below, its fields are given in
// the order Arabic, CJK, Cyrillic: the Cyrillic-only text gives {false, false, true}.
struct ScriptCase {
  const char* name;
  const char* text;
  ScriptFlags flags;
  const char* warning;  // "" for none
};

class Scripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(Scripts, AreDetectedAndWarnedAboutOnce) {
  const auto& c = GetParam();
  EXPECT_EQ(detect_scripts(c.text), c.flags);
  // Capture starts after detect_scripts and before warn_non_latin_text, so only that one call's
  // warnings are counted. Exactly one event is required even when several scripts appear.
  auto capture = log::capture_for_testing();
  warn_non_latin_text(c.text, "watermark");
  auto events = capture.events(log::Level::warn, LOG_TARGET);
  // An empty expected warning means Latin text, accented letters included, must log nothing.
  if (std::string_view(c.warning).empty()) {
    EXPECT_TRUE(events.empty());
  } else {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, c.warning);
  }
}

// The warning lists scripts in a fixed order, Arabic, CJK, Cyrillic, whatever their order in the
// text; "я 日本 ب" starts with Cyrillic. range_edges uses code points at block edges, so each
// detection range must include its ends.
INSTANTIATE_TEST_SUITE_P(
    Fonts, Scripts,
    ::testing::Values(
        ScriptCase{"latin_with_accents", "Café crème, naïve", {}, ""},
        ScriptCase{"cyrillic", "Привет", {false, false, true},
                   "Non-Latin characters detected in watermark text: Cyrillic. Built-in PDF fonts may not render these "
                   "characters correctly. Consider implementing custom font embedding for proper support."},
        ScriptCase{"arabic_and_korean", "مرحبا 안녕", {true, true, false},
                   "Non-Latin characters detected in watermark text: Arabic, CJK (Chinese/Japanese/Korean). Built-in "
                   "PDF fonts may not render these characters correctly. Consider implementing custom font embedding "
                   "for proper support."},
        ScriptCase{"all_three_in_fixed_order", "я 日本 ب", {true, true, true},
                   "Non-Latin characters detected in watermark text: Arabic, CJK (Chinese/Japanese/Korean), Cyrillic. "
                   "Built-in PDF fonts may not render these characters correctly. Consider implementing custom font "
                   "embedding for proper support."},
        ScriptCase{"range_edges", "\u3040\u30FF\uA69F\u08FF", {true, true, true},
                   "Non-Latin characters detected in watermark text: Arabic, CJK (Chinese/Japanese/Korean), Cyrillic. "
                   "Built-in PDF fonts may not render these characters correctly. Consider implementing custom font "
                   "embedding for proper support."}),
    [](const auto& info) { return std::string(info.param.name); });

// The operands of the first operator `op` in the content.
std::vector<double> operands(std::string_view content, std::string_view op) {
  // Walks the content line by line. On the first line ending in " op", the operator is cut off and
  // the remaining words are read as numbers; reading stops at the first word that is not a number.
  std::istringstream in{std::string(content)};
  std::string line;
  while (std::getline(in, line)) {
    // The required leading space keeps, for example, "Td" from matching the tail of a longer
    // operator.
    if (!line.ends_with(" " + std::string(op))) continue;
    std::istringstream words(line.substr(0, line.size() - op.size()));
    std::vector<double> values;
    double v = 0;
    while (words >> v) values.push_back(v);
    return values;
  }
  // A content with no such operator gives an empty vector, so callers' size assertions fail
  // instead of indexing past the end.
  return {};
}

// The frame edges handed to add_text_element, in points: a 20 mm bottom margin and a 15 mm left
// margin.
constexpr float BOTTOM_EDGE = 20 * PT_PER_MM;
constexpr float LEFT_EDGE = 15 * PT_PER_MM;

records::TextElement element(std::string text, std::string font) {
  // The fields are text, font, size 12, colour (255, 0, 51) and position (10, 30) mm measured from
  // the left and bottom edges. Every text test shares this size, colour and position.
  return {std::move(text), std::move(font), 12, {255, 0, 51}, {10, 30}};
}

TEST(TextElements, StandardFontWritesOneTextObject) {
  Document doc("Template", 210, 297, "Layer 1");
  ASSERT_TRUE(add_text_element(doc, element("Hi (there) \\ €", "CourierBold"), BOTTOM_EDGE, LEFT_EDGE));
  // x = 15 mm edge + 10 mm = 25 mm and y = 20 mm edge + 30 mm = 50 mm. With WRITER_PT_PER_MM,
  // format_number gives 70.86615 and 141.7323, which the expected content spells out literally.
  std::string x = *format_number(25.0f * WRITER_PT_PER_MM);
  std::string y = *format_number(50.0f * WRITER_PT_PER_MM);
  // The colour 255,0,51 becomes "1 0 0.2 rg". Parentheses and the backslash are escaped, the euro
  // sign is written as WinAnsi octal \200, and the whole element is one BT…ET block using F0 at
  // 12.
  EXPECT_EQ(doc.content(), "1 0 0.2 rg\nBT\n/F0 12 Tf\n" + std::string("70.86615 141.7323 Td\n") +
                               "(Hi \\(there\\) \\\\ \\200) Tj\nET\n");
  EXPECT_EQ(x, "70.86615");
  EXPECT_EQ(y, "141.7323");
}

TEST(TextElements, CharactersOutsideWinAnsiPrintWithTheFaceOfTheSameMetrics) {
  Document doc("Template", 210, 297, "Layer 1");
  // The first text holds Cyrillic, which WinAnsi cannot encode. The second holds only WinAnsi
  // characters, which stay octal-escaped: é as \351 and € as \200.
  ASSERT_TRUE(add_text_element(doc, element("Привет ok", "Helvetica"), BOTTOM_EDGE, LEFT_EDGE));
  ASSERT_TRUE(add_text_element(doc, element("only WinAnsi: é €", "Helvetica"), BOTTOM_EDGE, LEFT_EDGE));
  EXPECT_NE(doc.content().find("(only WinAnsi: \\351 \\200) Tj"), std::string_view::npos) << doc.content();
  testing::VectorSinkProbe probe(doc);
  // One face, twice: shaped (Type0) for the Cyrillic text, WinAnsi-encoded for the other.
  EXPECT_NE(probe.text.find("/Subtype /Type0"), std::string::npos);
  EXPECT_NE(probe.text.find("/Subtype /TrueType"), std::string::npos);
  // No font refers to the built-in Helvetica by name, so even the WinAnsi text prints with an
  // embedded face.
  EXPECT_EQ(probe.text.find("/BaseFont /Helvetica"), std::string::npos);
  Document empty("Template", 210, 297, "Layer 1");
  // Empty text still writes an empty string show, not nothing.
  ASSERT_TRUE(add_text_element(empty, element("", "Helvetica"), BOTTOM_EDGE, LEFT_EDGE));
  EXPECT_NE(empty.content().find("() Tj"), std::string_view::npos) << empty.content();
}

TEST(TextElements, CjkTextSitsHalfAMillimetreLower) {
  Document latin("Template", 210, 297, "Layer 1");
  Document cjk("Template", 210, 297, "Layer 1");
  ASSERT_TRUE(add_text_element(latin, element("ab", "Helvetica"), BOTTOM_EDGE, LEFT_EDGE));
  auto capture = log::capture_for_testing();
  // Only the CJK text logs a warning, and exactly one. That text is positioned with Tm, whose six
  // operands end in x and y. The Latin text uses Td, whose operands are just x and y.
  ASSERT_TRUE(add_text_element(cjk, element("日本", "Helvetica"), BOTTOM_EDGE, LEFT_EDGE));
  EXPECT_EQ(capture.events(log::Level::warn, LOG_TARGET).size(), 1u);
  auto a = operands(latin.content(), "Td");
  auto b = operands(cjk.content(), "Tm");  // shaped with the fallback face
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 6u);
  // x must match, and y must be lower by 0.5 mm once the point difference is divided back by
  // WRITER_PT_PER_MM.
  EXPECT_NEAR(a[0], b[4], 1e-4);
  EXPECT_NEAR((a[1] - b[5]) / WRITER_PT_PER_MM, 0.5, 1e-5);
}

TEST(TextElements, MissingCustomFontFallsBackToHelveticaWithAWarning) {
  testing::ScratchDir dir;
  // The working folder is an empty scratch folder, so no custom file can be found. Lower-case and
  // hyphenated spellings of standard names count as custom names, and each must log exactly one
  // warning and fall back.
  testing::WorkingDir cwd(dir.path());
  for (const char* font : {"helvetica", "Helvetica-Bold", "Not A Family"}) {
    SCOPED_TRACE(font);
    Document doc("Template", 210, 297, "Layer 1");
    auto capture = log::capture_for_testing();
    ASSERT_TRUE(add_text_element(doc, element("x", font), BOTTOM_EDGE, LEFT_EDGE));
    auto events = capture.events(log::Level::warn, LOG_TARGET);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "Custom font '" + std::string(font) + "' not found, falling back to Helvetica");
    testing::VectorSinkProbe probe(doc);
    // The fallback face must be embedded as a subset (a tag ending in '+') and use WinAnsi
    // encoding.
    EXPECT_NE(probe.text.find("+LiberationSans\n"), std::string::npos) << probe.text;
    EXPECT_NE(probe.text.find("/Encoding /WinAnsiEncoding"), std::string::npos);
  }
}


TEST(TextElements, CustomFontIsEmbeddedWithGlyphIds) {
  testing::ScratchDir dir;
  dir.write("fonts/Glyph-Probe-400-normal.ttf", testing::read_file(testing::system_test_font()));
  testing::WorkingDir cwd(dir.path());
  Document doc("Template", 210, 297, "Layer 1");
  // "A" and "Я" have glyphs in the font; U+E000 has none and is left out.
  ASSERT_TRUE(add_text_element(doc, element("A\uE000Я", "Glyph Probe"), BOTTOM_EDGE, LEFT_EDGE));
  ASSERT_TRUE(add_text_element(doc, element("AA", "Glyph Probe"), BOTTOM_EDGE, LEFT_EDGE));
  std::string_view content = doc.content();
  EXPECT_NE(content.find("/F0 12 Tf"), std::string_view::npos) << content;
  // The second element uses the same family, so it must reuse F0 rather than embed the font again
  // as F1.
  EXPECT_EQ(content.find("/F1"), std::string_view::npos) << "the same font embedded twice: " << content;
  // The content shows a code per glyph and text, numbered as first used.
  EXPECT_NE(content.find("[<0002>] TJ"), std::string_view::npos) << content;
  EXPECT_NE(content.find("[<0001><0001>] TJ"), std::string_view::npos) << content;
}

TEST(TextElements, AFileThatIsNotAFontEndsTheCompositionAndIsNotKept) {
  testing::ScratchDir dir;
  testing::WorkingDir cwd(dir.path());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  // Four fixed opening bytes followed by filler, so a check of the start alone would pass it. The
  // expected reason shows the font is rejected once it is parsed.
  std::vector<std::uint8_t> headed(200, 'x');
  headed[0] = 0, headed[1] = 1, headed[2] = 0, headed[3] = 0;
  const Case cases[] = {
      {"Junk Face", std::vector<std::uint8_t>(100, 'x'), "the data is not a TrueType or OpenType font"},
      {"Huge Face", {}, "the font file is larger than 64 MiB"},
      {"Headed Junk", headed, "the data is not a TrueType or OpenType font"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = "fonts/" + custom_font_file_name(c.name);
    // An empty byte list marks the oversized case, which is built as a sparse file instead of
    // being written.
    if (c.bytes.empty()) {
      // A sparse file: large on paper, nothing read.
      std::filesystem::create_directories(dir.path() / "fonts");
      std::ofstream(dir.path() / file).close();
      // One byte over MAX_FONT_FILE_BYTES is enough to be refused with the 64 MiB reason, so the
      // size is judged before the contents.
      std::filesystem::resize_file(dir.path() / file, MAX_FONT_FILE_BYTES + 1);
    } else {
      dir.write(file, c.bytes);
    }
    Document doc("Template", 210, 297, "Layer 1");
    auto r = add_text_element(doc, element("x", c.name), BOTTOM_EDGE, LEFT_EDGE);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Failed to add custom font '" + std::string(c.name) + "': " + c.reason);
  }
  // None is kept, not even the one that starts as a font does: with their files they are gone
  // from memory, and the names fall back to Helvetica.
  std::filesystem::remove_all(dir.path() / "fonts");
  auto capture = log::capture_for_testing();
  Document doc("Template", 210, 297, "Layer 1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load_custom_font(c.name), std::nullopt);
    EXPECT_TRUE(add_text_element(doc, element("x", c.name), BOTTOM_EDGE, LEFT_EDGE));
  }
}

TEST(FontCacheLock, AHolderThatFailedLeavesAWarningForEveryLaterUser) {
  RecoveringMutex mutex;
  FontCache cache;
  auto where = std::source_location::current();
  try {
    // FontCacheAccess holds the mutex for its lifetime. Throwing while it is held marks the mutex
    // poisoned, yet the half-made entry stays in the cache.
    FontCacheAccess access(mutex, cache, where);
    access->emplace("half", std::vector<std::uint8_t>{1});
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(mutex.poisoned());
  auto capture = log::capture_for_testing();
  // Every later access reports `recovered`, sees the entry and logs one warning. Two accesses give
  // two warnings, each naming the file, line and column passed in.
  for (int i = 0; i < 2; ++i) {
    FontCacheAccess access(mutex, cache, where);
    EXPECT_TRUE(access.recovered());
    EXPECT_EQ(access->count("half"), 1u);
  }
  auto events = capture.events(log::Level::warn, LOG_TARGET);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].message, "Font cache mutex was poisoned at " + std::string(where.file_name()) + ":" +
                                   std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                                   ", recovering...");
}

}  // namespace
}  // namespace pagemint::pdf
