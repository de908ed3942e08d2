#include "pdf/fonts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <hb-ot.h>
#include <hb.h>
#include <unistd.h>

#include "pdf/geometry.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace pagemint::pdf {
namespace {

struct StandardName {
  std::string_view name;
  StandardFont font;
};

constexpr std::array<StandardName, 14> STANDARD_NAMES = {{
    {"TimesRoman", StandardFont::times_roman},
    {"TimesBold", StandardFont::times_bold},
    {"TimesItalic", StandardFont::times_italic},
    {"TimesBoldItalic", StandardFont::times_bold_italic},
    {"Helvetica", StandardFont::helvetica},
    {"HelveticaBold", StandardFont::helvetica_bold},
    {"HelveticaOblique", StandardFont::helvetica_oblique},
    {"HelveticaBoldOblique", StandardFont::helvetica_bold_oblique},
    {"Courier", StandardFont::courier},
    {"CourierOblique", StandardFont::courier_oblique},
    {"CourierBold", StandardFont::courier_bold},
    {"CourierBoldOblique", StandardFont::courier_bold_oblique},
    {"Symbol", StandardFont::symbol},
    {"ZapfDingbats", StandardFont::zapf_dingbats},
}};

struct Range {
  char32_t first, last;
};
constexpr std::array<Range, 5> ARABIC = {{{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF},
                                          {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}}};
constexpr std::array<Range, 4> CJK = {{{0x4E00, 0x9FFF}, {0xAC00, 0xD7AF}, {0x3400, 0x4DBF}, {0x3040, 0x30FF}}};
constexpr std::array<Range, 4> CYRILLIC = {{{0x0400, 0x04FF}, {0x0500, 0x052F}, {0x2DE0, 0x2DFF}, {0xA640, 0xA69F}}};

template <std::size_t N>
bool in_ranges(char32_t cp, const std::array<Range, N>& ranges) {
  for (const Range& r : ranges) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

RecoveringMutex& font_cache_mutex() {
  static RecoveringMutex mutex;
  return mutex;
}

FontCache& font_cache() {
  static FontCache cache;
  return cache;
}

}  // namespace

std::optional<StandardFont> parse_standard_font(std::string_view name) {
  for (const StandardName& s : STANDARD_NAMES) {
    if (s.name == name) return s.font;
  }
  return std::nullopt;
}

ScriptFlags detect_scripts(std::string_view utf8) {
  ScriptFlags flags;
  for (char32_t cp : decode_utf8(utf8)) {
    flags.arabic = flags.arabic || in_ranges(cp, ARABIC);
    flags.cjk = flags.cjk || in_ranges(cp, CJK);
    flags.cyrillic = flags.cyrillic || in_ranges(cp, CYRILLIC);
  }
  return flags;
}

void warn_non_latin_text(std::string_view utf8, std::string_view context) {
  ScriptFlags flags = detect_scripts(utf8);
  std::vector<std::string_view> names;
  if (flags.arabic) names.push_back("Arabic");
  if (flags.cjk) names.push_back("CJK (Chinese/Japanese/Korean)");
  if (flags.cyrillic) names.push_back("Cyrillic");
  if (names.empty()) return;
  log::warn(LOG_TARGET, fmt::format("Non-Latin characters detected in {} text: {}. Built-in PDF fonts may not "
                                    "render these characters correctly. Consider implementing custom font "
                                    "embedding for proper support.",
                                    context, fmt::join(names, ", ")));
}

std::string custom_font_file_name(std::string_view font) {
  std::string name(font);
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return fmt::format("{}-{}-normal.ttf", name, CUSTOM_FONT_WEIGHT);
}

bool is_plain_font_name(std::string_view font) {
  return font.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos &&
         font.find("..") == std::string_view::npos;
}

std::vector<std::filesystem::path> font_search_paths(std::string_view file_name,
                                                     const std::optional<std::filesystem::path>& exe_dir) {
  std::filesystem::path file{std::string(file_name)};
  std::vector<std::filesystem::path> places = {
      std::filesystem::path("fonts") / file,
      std::filesystem::path("resources") / "fonts" / file,
      file,
  };
  if (exe_dir) {
    places.push_back(*exe_dir / "fonts" / file);
    places.push_back(*exe_dir / ".." / "fonts" / file);
    places.push_back(*exe_dir / ".." / "src-deskhost" / "fonts" / file);
  }
  return places;
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

FontCacheAccess::FontCacheAccess(RecoveringMutex& mutex, FontCache& cache, std::source_location where)
    : guard_(mutex), cache_(cache) {
  if (guard_.was_poisoned()) {
    log::warn(LOG_TARGET, fmt::format("Font cache mutex was poisoned at {}:{}:{}, recovering...", where.file_name(),
                                      where.line(), where.column()));
  }
}

FontCacheAccess lock_font_cache(std::source_location where) {
  return FontCacheAccess(font_cache_mutex(), font_cache(), where);
}

namespace {

// Why a file cannot be a font worth reading whole: too large, or not starting as a TrueType,
// OpenType or collection file does. None when it may be read.
std::optional<std::string> refuse_font_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  if (size > MAX_FONT_FILE_BYTES) {
    return fmt::format("the font file is larger than {} MiB", MAX_FONT_FILE_BYTES >> 20);
  }
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  if (!in.read(head, 4)) return std::string("the data is not a TrueType or OpenType font");
  std::string_view tag(head, 4);
  if (tag != std::string_view("\0\1\0\0", 4) && tag != "OTTO" && tag != "true" && tag != "ttcf") {
    return std::string("the data is not a TrueType or OpenType font");
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> load_custom_font(std::string_view font, std::string* refused) {
  std::string key = fmt::format("{}-{}", font, CUSTOM_FONT_WEIGHT);
  {
    auto cache = lock_font_cache();
    if (auto it = cache->find(key); it != cache->end()) return it->second;
  }
  if (!is_plain_font_name(font)) return std::nullopt;
  for (const auto& place : font_search_paths(custom_font_file_name(font), executable_dir())) {
    // A file named like the font that cannot be one is neither read whole nor kept.
    if (auto reason = refuse_font_file(place)) {
      if (refused) *refused = *reason;
      return std::nullopt;
    }
    auto bytes = read_whole_file(place);
    if (!bytes) continue;
    {
      auto cache = lock_font_cache();
      (*cache)[key] = *bytes;
    }
    return bytes;
  }
  return std::nullopt;
}

namespace {

// --- fallback faces ---

// A face shipped beside the executable (or, failing that, installed on the system), shared by
// every composition: its bytes and HarfBuzz's read-only view for coverage and metrics.
struct SharedFace {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;

  SharedFace() = default;
  SharedFace(const SharedFace&) = delete;
  SharedFace& operator=(const SharedFace&) = delete;
  ~SharedFace() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }

  bool has(char32_t cp) const {
    hb_codepoint_t gid = 0;
    return hb_font_get_nominal_glyph(font, cp, &gid) && gid != 0 && gid <= 0xFFFF;
  }
};

struct SystemPlace {
  std::string_view file;
  std::string_view folder;
};

constexpr std::array<SystemPlace, 6> SYSTEM_PLACES = {{
    {"LiberationSans", "/usr/share/fonts/truetype/liberation2"},
    {"LiberationSerif", "/usr/share/fonts/truetype/liberation2"},
    {"LiberationMono", "/usr/share/fonts/truetype/liberation2"},
    {"NotoSansCJK", "/usr/share/fonts/opentype/noto"},
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu"},
    {"NotoSans", "/usr/share/fonts/truetype/noto"},
}};

// Names are files of the fallback folder; a face is looked for once per process.
const SharedFace* shared_face(std::string_view file) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<SharedFace>, std::less<>> faces;
  std::lock_guard lock(mutex);
  if (auto it = faces.find(file); it != faces.end()) return it->second.get();
  std::vector<std::filesystem::path> places =
      font_search_paths((std::filesystem::path("fallback") / std::string(file)).string(), executable_dir());
  for (const SystemPlace& p : SYSTEM_PLACES) {
    if (file.starts_with(p.file)) places.push_back(std::filesystem::path(p.folder) / std::string(file));
  }
  std::unique_ptr<SharedFace> face;
  for (const auto& place : places) {
    auto bytes = read_whole_file(place);
    if (!bytes || bytes->empty()) continue;
    face = std::make_unique<SharedFace>();
    face->bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    face->blob = hb_blob_create(reinterpret_cast<const char*>(face->bytes->data()),
                                static_cast<unsigned>(face->bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face->face = hb_face_create(face->blob, 0);
    face->font = hb_font_create(face->face);
    hb_font_make_immutable(face->font);
    if (hb_face_get_glyph_count(face->face) == 0) {
      face.reset();
      continue;
    }
    break;
  }
  if (!face) {
    log::warn(LOG_TARGET, fmt::format("Fallback font {} not found in the fonts/fallback folder or on the system; "
                                      "characters only it can show are left out",
                                      file));
  }
  return faces.emplace(std::string(file), std::move(face)).first->second.get();
}

// The face of the same metrics as a standard font; none for Symbol and ZapfDingbats.
std::optional<std::string> metric_face_file(StandardFont font) {
  using enum StandardFont;
  std::string_view family, style;
  switch (font) {
    case times_roman: family = "Serif", style = "Regular"; break;
    case times_bold: family = "Serif", style = "Bold"; break;
    case times_italic: family = "Serif", style = "Italic"; break;
    case times_bold_italic: family = "Serif", style = "BoldItalic"; break;
    case helvetica: family = "Sans", style = "Regular"; break;
    case helvetica_bold: family = "Sans", style = "Bold"; break;
    case helvetica_oblique: family = "Sans", style = "Italic"; break;
    case helvetica_bold_oblique: family = "Sans", style = "BoldItalic"; break;
    case courier: family = "Mono", style = "Regular"; break;
    case courier_oblique: family = "Mono", style = "Italic"; break;
    case courier_bold: family = "Mono", style = "Bold"; break;
    case courier_bold_oblique: family = "Mono", style = "BoldItalic"; break;
    default: return std::nullopt;
  }
  return fmt::format("Liberation{}-{}.ttf", family, style);
}

// Each script face (fonts/scripts.txt) covers one script of South or South-East Asia or Ethiopia.
constexpr std::array<std::string_view, 18> FALLBACK_CHAIN = {
    "LiberationSans-Regular.ttf",  "NotoSansArabic-Regular.ttf",    "NotoSansDevanagari-Regular.ttf",
    "NotoSansBengali-Regular.ttf", "NotoSansGurmukhi-Regular.ttf",  "NotoSansGujarati-Regular.ttf",
    "NotoSansTamil-Regular.ttf",   "NotoSansTelugu-Regular.ttf",    "NotoSansKannada-Regular.ttf",
    "NotoSansMalayalam-Regular.ttf", "NotoSansSinhala-Regular.ttf", "NotoSansThai-Regular.ttf",
    "NotoSansLao-Regular.ttf",     "NotoSansKhmer-Regular.ttf",     "NotoSansMyanmar-Regular.ttf",
    "NotoSansEthiopic-Regular.ttf", "NotoSansCJK-Regular.ttc",      "DejaVuSans.ttf"};

// Line height as the canvas's "normal" line height takes it (ascent + descent + line gap), in ems.
double line_height_em(hb_font_t* font) {
  hb_position_t ascender = 0, descender = 0, gap = 0;
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &gap);
  unsigned upem = hb_face_get_upem(hb_font_get_face(font));
  if (upem == 0) return 1.2;
  return static_cast<double>(ascender - descender + std::max(0, gap)) / upem;
}

double space_advance_em(hb_font_t* font) {
  hb_codepoint_t gid = 0;
  unsigned upem = hb_face_get_upem(hb_font_get_face(font));
  if (upem == 0 || !hb_font_get_nominal_glyph(font, U' ', &gid)) return 0.25;
  return static_cast<double>(hb_font_get_glyph_h_advance(font, gid)) / upem;
}

// --- bidirectional levels (a left-to-right paragraph, as the canvas lays text out) ---

enum class Bidi { L, R, EN, AN, NSM, NEUTRAL, TAB };

Bidi bidi_class(char32_t cp) {
  if (cp == U'\t') return Bidi::TAB;
  auto category = hb_unicode_general_category(hb_unicode_funcs_get_default(), cp);
  bool mark = category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
              category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
  if ((cp >= 0x0660 && cp <= 0x0669) || cp == 0x066B || cp == 0x066C) return Bidi::AN;
  if (cp >= 0x06F0 && cp <= 0x06F9) return Bidi::EN;
  bool rtl_block = (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
                   (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF);
  if (mark) return Bidi::NSM;
  if (rtl_block) {
    bool letter = category >= HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER &&
                  category <= HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER;
    return letter || category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ? Bidi::R : Bidi::NEUTRAL;
  }
  if (category == HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER) return Bidi::EN;
  if ((category >= HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER &&
       category <= HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER) ||
      category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK) {
    return Bidi::L;
  }
  return Bidi::NEUTRAL;
}

// Embedding levels 0 (left to right), 1 (right to left) or 2 (numbers inside right-to-left text).
std::vector<int> bidi_levels(std::u32string_view line) {
  std::vector<Bidi> t(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) t[i] = bidi_class(line[i]);
  Bidi previous = Bidi::NEUTRAL;
  Bidi last_strong = Bidi::L;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == Bidi::NSM) t[i] = previous == Bidi::TAB ? Bidi::NEUTRAL : previous;
    // Numbers after left-to-right text read left to right as the text around them.
    if (t[i] == Bidi::EN && last_strong == Bidi::L) t[i] = Bidi::L;
    if (t[i] == Bidi::L || t[i] == Bidi::R) last_strong = t[i];
    if (t[i] == Bidi::TAB) last_strong = Bidi::L;
    previous = t[i];
  }
  auto strong_of = [](Bidi b) { return b == Bidi::L ? Bidi::L : Bidi::R; };
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] != Bidi::NEUTRAL) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && t[j] == Bidi::NEUTRAL) ++j;
    Bidi before = i == 0 || t[i - 1] == Bidi::TAB ? Bidi::L : strong_of(t[i - 1]);
    Bidi after = j == t.size() || t[j] == Bidi::TAB ? Bidi::L : strong_of(t[j]);
    Bidi resolved = before == after ? before : Bidi::L;
    for (std::size_t k = i; k < j; ++k) t[k] = resolved;
    i = j;
  }
  std::vector<int> levels(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    levels[i] = t[i] == Bidi::R ? 1 : (t[i] == Bidi::EN || t[i] == Bidi::AN) ? 2 : 0;
  }
  return levels;
}

// --- laying out ---

struct Piece {
  std::size_t start = 0, length = 0;
  int level = 0;
  std::optional<FontRef> font;  // none: a tab, or characters no face has
  bool tab = false;
};

struct LineLayout {
  std::u32string text;
  std::vector<Piece> pieces;  // visual order
};

std::vector<std::u32string> split_lines(std::string_view utf8) {
  std::vector<std::u32string> lines(1);
  auto cps = decode_utf8(utf8);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == U'\r' || cps[i] == U'\n') {
      if (cps[i] == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += cps[i];
    }
  }
  return lines;
}

bool is_mark_like(char32_t cp) {
  auto category = hb_unicode_general_category(hb_unicode_funcs_get_default(), cp);
  return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || cp == 0x200C || cp == 0x200D ||
         (cp >= 0xFE00 && cp <= 0xFE0F);
}

bool is_letter(char32_t cp) {
  auto category = hb_unicode_general_category(hb_unicode_funcs_get_default(), cp);
  return category >= HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER &&
         category <= HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER;
}

// The faces a text is printed with: its own (added to the document) and the fallbacks, which
// are added only once a character needs them.
class FaceChain {
 public:
  FaceChain(Document& document, FontRef primary, std::optional<std::string> primary_file)
      : document_(document), primary_(primary) {
    for (std::string_view file : FALLBACK_CHAIN) {
      if (primary_file && *primary_file == file) continue;
      files_.emplace_back(file);
    }
    refs_.resize(files_.size());
  }

  // The face that prints the character, preferring `previous` for marks and for the blanks and
  // signs between letters, so runs stay whole.
  std::optional<FontRef> pick(char32_t cp, std::optional<FontRef> previous) {
    if (previous && (is_mark_like(cp) || !is_letter(cp)) && document_.has_glyph(*previous, cp)) return previous;
    if (document_.has_glyph(primary_, cp)) return primary_;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      const SharedFace* face = shared_face(files_[i]);
      if (!face || !face->has(cp)) continue;
      if (!refs_[i]) {
        auto added = document_.add_embedded_font(face->bytes);
        if (!added) continue;
        refs_[i] = *added;
      }
      return refs_[i];
    }
    return std::nullopt;
  }

 private:
  Document& document_;
  FontRef primary_;
  std::vector<std::string> files_;
  std::vector<std::optional<FontRef>> refs_;
};

LineLayout lay_out_line(std::u32string line, FaceChain& faces, std::u32string& missing) {
  LineLayout out;
  std::vector<std::optional<FontRef>> font;
  std::u32string kept;
  std::optional<FontRef> previous;
  // What no face can print is left out, as if it had not been typed (the canvas does the same).
  for (char32_t cp : line) {
    if (cp == U'\t') {
      previous.reset();
      kept += cp;
      font.emplace_back();
      continue;
    }
    auto picked = faces.pick(cp, previous);
    if (!picked) {
      if (missing.find(cp) == std::u32string::npos) missing += cp;
      continue;
    }
    kept += cp;
    font.push_back(picked);
    previous = picked;
  }
  line = std::move(kept);
  std::vector<int> levels = bidi_levels(line);
  std::vector<Piece> logical;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t j = i + 1;
    bool tab = line[i] == U'\t';
    while (!tab && j < line.size() && line[j] != U'\t' && levels[j] == levels[i] && font[j] == font[i]) ++j;
    logical.push_back({i, j - i, levels[i], font[i], tab});
    i = j;
  }
  // Highest level first, reverse every stretch of pieces at that level or above.
  for (int level = 2; level >= 1; --level) {
    for (std::size_t i = 0; i < logical.size();) {
      if (logical[i].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < logical.size() && logical[j].level >= level) ++j;
      std::reverse(logical.begin() + static_cast<std::ptrdiff_t>(i), logical.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  out.text = std::move(line);
  out.pieces = std::move(logical);
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) util::append_utf8(out, cp);
  return out;
}

// Whether the standard font cannot print the text as typed: a character outside WinAnsi, or a tab
// (whose stop needs the face's widths).
bool needs_shaping(std::string_view utf8) {
  for (char32_t cp : decode_utf8(utf8)) {
    if (cp == U'\t') return true;
    if (cp == U'\n' || cp == U'\r' || cp < 0x80) continue;
    if (encode_win_ansi(to_utf8(std::u32string_view(&cp, 1))).empty()) return true;
  }
  return false;
}

// Draws lines of shaped runs; tabs stop at multiples of eight blanks from the line's start.
void draw_shaped_lines(Document& document, const std::vector<std::u32string>& lines, FaceChain& faces, double size,
                       const TextFrame& frame, double line_step, double tab_width, std::u32string& missing) {
  for (std::size_t n = 0; n < lines.size(); ++n) {
    LineLayout layout = lay_out_line(lines[n], faces, missing);
    double lx = frame.e - static_cast<double>(n) * line_step * frame.c;
    double ly = frame.f - static_cast<double>(n) * line_step * frame.d;
    // Extraction reads right-to-left text from the glyphs' order (drawn in reading order);
    // a replacement text would be spread left to right over them and read backwards.
    bool rtl = std::any_of(layout.pieces.begin(), layout.pieces.end(), [](const Piece& p) { return p.level % 2; });
    if (!rtl) document.begin_actual_text(layout.text);
    document.begin_text();
    double x = 0;
    bool placed = false;
    for (const Piece& piece : layout.pieces) {
      if (piece.tab) {
        double stop = tab_width > 0 ? (std::floor(x / tab_width) + 1) * tab_width : x;
        if (stop - x < tab_width / 16) stop += tab_width;
        x = stop;
        placed = false;
        continue;
      }
      if (!piece.font) continue;
      ShapedRun run = document.shape(*piece.font, layout.text, piece.start, piece.length, piece.level % 2 == 1);
      if (!placed) {
        document.set_text_matrix(frame.a, frame.b, frame.c, frame.d, lx + x * frame.a, ly + x * frame.b);
        placed = true;
      }
      document.show_run(run, size);
      x += run.advance * size;
    }
    document.end_text();
    if (!rtl) document.end_marked_content();
  }
}

void warn_missing(const std::u32string& missing, std::string_view context) {
  if (missing.empty()) return;
  std::string list;
  for (char32_t cp : missing) list += fmt::format("{}U+{:04X}", list.empty() ? "" : ", ", static_cast<unsigned>(cp));
  log::warn(LOG_TARGET, fmt::format("No font can print these characters of the {} text; they are left out: {}",
                                    context, list));
}

}  // namespace

Result<void> draw_text(Document& document, std::string_view utf8, const TextFont& font, double size,
                       const TextFrame& frame, std::string_view context) {
  std::vector<std::u32string> lines = split_lines(utf8);
  FontRef primary;
  std::optional<std::string> primary_file;
  double line_height = 0, space = 0;
  if (font.custom) {
    auto added = document.add_embedded_font(font.custom);
    if (!added) return fail(fmt::format("Failed to add custom font '{}': {}", font.custom_name, added.error().message));
    primary = *added;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.custom->data()),
                                     static_cast<unsigned>(font.custom->size()), HB_MEMORY_MODE_READONLY, nullptr,
                                     nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* hb = hb_font_create(face);
    line_height = line_height_em(hb);
    space = space_advance_em(hb);
    hb_font_destroy(hb);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  } else {
    primary_file = metric_face_file(font.standard);
    const SharedFace* metric = primary_file ? shared_face(*primary_file) : nullptr;
    line_height = metric ? line_height_em(metric->font) : 1.15;
    if (!metric || !needs_shaping(utf8)) {
      // Text the standard font can encode keeps it, so its layout does not change; the face of
      // its metrics is embedded for it, so every reader shows what the canvas shows.
      auto added = metric ? document.add_standard_font(font.standard, metric->bytes)
                          : document.add_standard_font(font.standard);
      if (!added) return fail(font.error_prefix + added.error().message);
      for (std::size_t n = 0; n < lines.size(); ++n) {
        std::u32string line = lines[n];
        std::replace(line.begin(), line.end(), U'\t', U' ');
        double dx = -static_cast<double>(n) * line_height * size * frame.c;
        double dy = -static_cast<double>(n) * line_height * size * frame.d;
        document.begin_text();
        document.set_font(*added, size);
        if (frame.a == 1 && frame.b == 0 && frame.c == 0 && frame.d == 1) {
          document.set_text_position((frame.e + dx) / WRITER_PT_PER_MM, (frame.f + dy) / WRITER_PT_PER_MM);
        } else {
          document.set_text_matrix(frame.a, frame.b, frame.c, frame.d, frame.e + dx, frame.f + dy);
        }
        document.write_text(*added, to_utf8(line));
        document.end_text();
      }
      if (document.error()) return fail(document.error()->message);
      return {};
    }
    space = space_advance_em(metric->font);
    auto added = document.add_embedded_font(metric->bytes);
    if (!added) return fail(font.error_prefix + added.error().message);
    primary = *added;
  }
  FaceChain faces(document, primary, primary_file);
  std::u32string missing;
  draw_shaped_lines(document, lines, faces, size, frame, line_height * size, 8 * space * size, missing);
  warn_missing(missing, context);
  if (document.error()) return fail(document.error()->message);
  return {};
}

Result<void> add_text_element(Document& document, const records::TextElement& element, float bottom_edge,
                              float left_edge) {
  warn_non_latin_text(element.text, "text element");
  TextFont font;
  if (auto standard = parse_standard_font(element.font)) {
    font.standard = *standard;
    font.error_prefix = "Failed to add built-in font: ";
  } else if (std::string refused; auto bytes = load_custom_font(element.font, &refused)) {
    font.custom = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    font.custom_name = element.font;
  } else if (!refused.empty()) {
    return fail(fmt::format("Failed to add custom font '{}': {}", element.font, refused));
  } else {
    log::warn(LOG_TARGET, fmt::format("Custom font '{}' not found, falling back to Helvetica", element.font));
    font.standard = StandardFont::helvetica;
    font.error_prefix = "Failed to add fallback font: ";
  }

  document.set_fill_color(element.color.r / 255.0f, element.color.g / 255.0f, element.color.b / 255.0f);
  float x = left_edge / PT_PER_MM + static_cast<float>(element.position.x);
  float y = bottom_edge / PT_PER_MM + static_cast<float>(element.position.y);
  if (detect_scripts(element.text).cjk) y += CJK_BASELINE_SHIFT_MM;
  TextFrame frame;
  frame.e = x * WRITER_PT_PER_MM;
  frame.f = y * WRITER_PT_PER_MM;
  return draw_text(document, element.text, font, static_cast<float>(element.font_size), frame, "text element");
}

}  // namespace pagemint::pdf
