#pragma once
// Text elements on the page: standard or custom fonts, the faces they fall back to for what
// they lack (shared by the process), laying text out in lines, tabs and bidirectional runs, the
// process-wide cache of custom font files, and the warning about non-Latin scripts.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/writer.hpp"
#include "records/records.hpp"
#include "util/recovering_mutex.hpp"
#include "util/result.hpp"

namespace pagemint::pdf {

inline constexpr std::string_view LOG_TARGET = "pagemint::pdf::generator";

inline constexpr std::uint32_t CUSTOM_FONT_WEIGHT = 400;
// Millimetres; CJK text sits this much lower so it lines up with Latin text on the rules.
inline constexpr float CJK_BASELINE_SHIFT_MM = -0.5f;

// The standard font a `font` value names ("TimesRoman", "HelveticaBold", ...; exact, case
// sensitive), or none for a custom font name.
std::optional<StandardFont> parse_standard_font(std::string_view name);

struct ScriptFlags {
  bool arabic = false;
  bool cjk = false;
  bool cyrillic = false;
  bool operator==(const ScriptFlags&) const = default;
};

// Which of the three script groups the text holds at least one character of.
ScriptFlags detect_scripts(std::string_view utf8);

// Writes one warning when the text holds Arabic, CJK or Cyrillic characters; `context` is
// "text element" or "watermark".
void warn_non_latin_text(std::string_view utf8, std::string_view context);

// "Open Sans" -> "Open-Sans-400-normal.ttf": blanks become hyphens, nothing else changes.
std::string custom_font_file_name(std::string_view font);

// False for a name that could reach outside the font folders (slash, backslash, colon, "..",
// or a NUL byte).
bool is_plain_font_name(std::string_view font);

// The places a custom font file is looked for, in order: three relative to the working folder,
// then three beside the executable when its folder is known.
std::vector<std::filesystem::path> font_search_paths(std::string_view file_name,
                                                     const std::optional<std::filesystem::path>& exe_dir);

// The folder of the running executable, when it can be determined.
std::optional<std::filesystem::path> executable_dir();

using FontCache = std::unordered_map<std::string, std::vector<std::uint8_t>>;

// Exclusive access to the process-wide font cache for as long as it lives.
class FontCacheAccess {
 public:
  // Warns with `where` when the lock was left behind by a failed holder.
  FontCacheAccess(RecoveringMutex& mutex, FontCache& cache, std::source_location where);
  FontCache& operator*() { return cache_; }
  FontCache* operator->() { return &cache_; }
  bool recovered() const { return guard_.was_poisoned(); }

 private:
  RecoveringMutex::Guard guard_;
  FontCache& cache_;
};

// Locks the font cache (made on first use). When an earlier holder failed while holding it,
// warns with the caller's location and goes on with the map as it is.
FontCacheAccess lock_font_cache(std::source_location where = std::source_location::current());

// Font files larger than this are refused before they are read.
inline constexpr std::uintmax_t MAX_FONT_FILE_BYTES = std::uintmax_t{64} << 20;

// The bytes of the custom font's file, from the cache or the first font folder that has it; none
// when no place has it (nothing is cached then). A first file found that is too large or does not
// start as a font file does is not read: none, with the reason in `refused`.
std::optional<std::vector<std::uint8_t>> load_custom_font(std::string_view font, std::string* refused = nullptr);

// The font a text is drawn in: a standard font, or a custom font file's bytes.
struct TextFont {
  StandardFont standard = StandardFont::helvetica;
  std::shared_ptr<const std::vector<std::uint8_t>> custom;
  std::string custom_name;   // for the message when the custom font cannot be added
  std::string error_prefix;  // for the message when the standard font cannot be added
};

// Where text starts and which way it runs, in PDF points: x runs along (a, b), the baseline of
// line n starts at (e, f) moved n line heights along -(c, d).
struct TextFrame {
  double a = 1, b = 0, c = 0, d = 1;
  double e = 0, f = 0;
};

// Where a line's grapheme clusters begin, as code point offsets, with 0 first and the line's
// length last (Unicode's extended grapheme clusters). A base and its marks stay in one face.
std::vector<std::size_t> grapheme_boundaries(std::u32string_view line);

// The bidirectional embedding level of each code point of a line laid out as a left-to-right
// paragraph (as the canvas lays text out), by the Unicode Bidirectional Algorithm; tabs and
// trailing blanks are at the paragraph's level.
std::vector<int> bidi_levels(std::u32string_view line);

// The line's code points from left to right as the line layout places them.
std::vector<std::size_t> visual_order(std::u32string_view line);

// Draws text line by line (line feeds, carriage returns), each line at the font's "normal" line
// height below the one before and tabs at stops of eight blanks. Text the standard font can
// encode is written with it; otherwise with the face of the same metrics, shaped, and per
// grapheme cluster with fallback faces for what the face lacks. A custom font is always shaped.
// `context` names the text in the warning about characters no face has.
Result<void> draw_text(Document& document, std::string_view utf8, const TextFont& font, double size,
                       const TextFrame& frame, std::string_view context);

// Draws one text element: its font, colour and text at the element's position. The edges are the
// page frame's bottom and left edges in composer points.
Result<void> add_text_element(Document& document, const records::TextElement& element, float bottom_edge,
                              float left_edge);

}  // namespace pagemint::pdf
