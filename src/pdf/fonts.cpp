/*
 * Resolves the fonts text is drawn in: it maps standard font names to their enum, flags Arabic,
 * CJK and Cyrillic text, finds and caches custom font files, and loads the shared fallback faces.
 * load_custom_font first checks the process-wide cache under lock_font_cache. It then walks
 * font_search_paths in order, refusing oversized or non-font files before reading them and
 * unusable data after, and caches only accepted bytes. shared_face keeps its own mutex-guarded map
 * of faces, searched in the fallback folders and then in system folders, and it keeps misses as
 * null entries. metric_face_file, line_height_em and space_advance_em give the Liberation file
 * names and em metrics that text layout uses.
 */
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

#include "pdf/faces.hpp"
#include "pdf/geometry.hpp"
#include "platform/process.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace pagemint::pdf {
namespace {

// Pairs the exact spelling of a `font` value with its enum; parse_standard_font scans these in
// order and takes the first match.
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
// Inclusive code point ranges tested by detect_scripts; for example U+0627 lies in 0x0600–0x06FF,
// so it sets the arabic flag.
constexpr std::array<Range, 5> ARABIC = {{{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF},
                                          {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}}};
constexpr std::array<Range, 4> CJK = {{{0x4E00, 0x9FFF}, {0xAC00, 0xD7AF}, {0x3400, 0x4DBF}, {0x3040, 0x30FF}}};
constexpr std::array<Range, 4> CYRILLIC = {{{0x0400, 0x04FF}, {0x0500, 0x052F}, {0x2DE0, 0x2DFF}, {0xA640, 0xA69F}}};

// Linear scan with both bounds inclusive, so a code point equal to `first` or `last` counts as
// inside.
template <std::size_t N>
bool in_ranges(char32_t cp, const std::array<Range, N>& ranges) {
  for (const Range& r : ranges) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

// Returns none for a path that is missing or not a regular file (the error code is swallowed), one
// that cannot be opened, one whose read throws, or one whose stream goes bad; an empty file gives
// an empty vector.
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

// Function-local statics are built on first call, and C++ makes that initialisation thread-safe,
// so the mutex and cache exist before any lock_font_cache call.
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
  // Each flag is ORed, so once set it stays set; the scan still runs to the end of the text.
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
  // Names are pushed in a fixed order, so the warning always lists Arabic, CJK and Cyrillic in
  // that order, with one message per call.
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
  // Only the space character is replaced; tabs and other blanks stay as they are in the file name.
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return fmt::format("{}-{}-normal.ttf", name, CUSTOM_FONT_WEIGHT);
}

bool is_plain_font_name(std::string_view font) {
  // The view is built with length 4 so that the NUL byte is one of the searched characters; the
  // plain literal would end before it. Any "..", even inside a name like "a..b", is refused.
  return font.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos &&
         font.find("..") == std::string_view::npos;
}

std::vector<std::filesystem::path> font_search_paths(std::string_view file_name,
                                                     const std::optional<std::filesystem::path>& exe_dir) {
  std::filesystem::path file{std::string(file_name)};
  // These relative places resolve against the working folder, which comes before any folder beside
  // the executable.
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
  auto exe = platform::executable_path();
  // None when the platform cannot tell the executable's path or that path has no parent.
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

FontCacheAccess::FontCacheAccess(RecoveringMutex& mutex, FontCache& cache, std::source_location where)
    : guard_(mutex), cache_(cache) {
  // Only a warning: the guard still holds the lock and the map is used as the failed holder left
  // it.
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
  // A missing or unreadable file is not refused; the caller's read fails instead and it moves on
  // to the next place.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  // With the limit of 64 << 20 bytes, the message reads "larger than 64 MiB".
  if (size > MAX_FONT_FILE_BYTES) {
    return fmt::format("the font file is larger than {} MiB", MAX_FONT_FILE_BYTES >> 20);
  }
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  if (!in.read(head, 4)) return std::string("the data is not a TrueType or OpenType font");
  std::string_view tag(head, 4);
  // The first four bytes must be a known sfnt tag: 0x00010000 or "true" for TrueType, "OTTO" for
  // CFF-based OpenType, "ttcf" for a collection. A file shorter than four bytes is refused above.
  if (tag != std::string_view("\0\1\0\0", 4) && tag != "OTTO" && tag != "true" && tag != "ttcf") {
    return std::string("the data is not a TrueType or OpenType font");
  }
  return std::nullopt;
}

// Whether the bytes hold a face with glyphs and a font header, as the writer needs.
bool is_usable_font(const std::vector<std::uint8_t>& bytes) {
  // The blob wraps the vector without copying; the vector outlives it because the blob, face and
  // head table are all destroyed before return.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_t* head = hb_face_reference_table(face, HB_TAG('h', 'e', 'a', 'd'));
  // A head table shorter than 54 bytes, its fixed size, or a missing one (length 0) makes the data
  // unusable, as do zero glyphs.
  bool usable = hb_face_get_glyph_count(face) > 0 && hb_blob_get_length(head) >= 54;
  hb_blob_destroy(head);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return usable;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> load_custom_font(std::string_view font, std::string* refused) {
  // The key includes the weight, so "Open Sans" is cached as "Open Sans-400"; a hit returns a copy
  // of the cached bytes.
  std::string key = fmt::format("{}-{}", font, CUSTOM_FONT_WEIGHT);
  {
    auto cache = lock_font_cache();
    if (auto it = cache->find(key); it != cache->end()) return it->second;
  }
  // Names that are not plain are never searched, and `refused` is left untouched for them.
  if (!is_plain_font_name(font)) return std::nullopt;
  for (const auto& place : font_search_paths(custom_font_file_name(font), executable_dir())) {
    // A file named like the font that cannot be one is neither read whole nor kept.
    if (auto reason = refuse_font_file(place)) {
      if (refused) *refused = *reason;
      return std::nullopt;
    }
    auto bytes = read_whole_file(place);
    if (!bytes) continue;
    // Only a file that is a font stays in memory for the process's life.
    if (!is_usable_font(*bytes)) {
      if (refused) *refused = "the data is not a TrueType or OpenType font";
      return std::nullopt;
    }
    {
      // The lock is released between lookup and insert, so two threads may both read the file; the
      // later assignment overwrites the earlier one.
      auto cache = lock_font_cache();
      (*cache)[key] = *bytes;
    }
    return bytes;
  }
  return std::nullopt;
}

namespace {

// A prefix of a fallback file name and a system folder to also look in; "NotoSansCJK-Regular.ttc"
// matches both "NotoSansCJK" and "NotoSans", so both folders are added in table order.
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

}  // namespace

namespace detail {

// Names are files of the fallback folder; a face is looked for once per process.
const SharedFace* shared_face(std::string_view file) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<SharedFace>, std::less<>> faces;
  // The lock is held across the file reads too, so concurrent callers wait rather than loading the
  // same face twice.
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
    // The blob points into the bytes the SharedFace owns; its destructor frees font, face and blob
    // before the bytes member is destroyed.
    face->blob = hb_blob_create(reinterpret_cast<const char*>(face->bytes->data()),
                                static_cast<unsigned>(face->bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face->face = hb_face_create(face->blob, 0);
    face->font = hb_font_create(face->face);
    // An immutable hb_font_t can be read from several threads at once, which the shared faces
    // need.
    hb_font_make_immutable(face->font);
    // A face with no glyphs is treated as a failed load, and the next place is tried.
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
  // A null entry is stored as well, so a missing face is searched for and warned about only once.
  // Map nodes are never erased, so returned pointers stay valid for the process's life.
  return faces.emplace(std::string(file), std::move(face)).first->second.get();
}

// The face of the same metrics as a standard font; none for Symbol and ZapfDingbats.
std::optional<std::string> metric_face_file(StandardFont font) {
  using enum StandardFont;
  std::string_view family, style;
  // For example, courier_bold gives "LiberationMono-Bold.ttf"; the oblique styles map to the
  // Italic files.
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
    // Symbol and ZapfDingbats land here.
    default: return std::nullopt;
  }
  return fmt::format("Liberation{}-{}.ttf", family, style);
}

// Line height as the canvas's "normal" line height takes it (ascent + descent + line gap), in ems.
double line_height_em(hb_font_t* font) {
  hb_position_t ascender = 0, descender = 0, gap = 0;
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &gap);
  unsigned upem = hb_face_get_upem(hb_font_get_face(font));
  if (upem == 0) return 1.2;
  // The OpenType descender is negative, so subtracting it adds its size, and a negative gap counts
  // as zero. For example, 1854, -434 and 67 at upem 2048 give 2355 / 2048 ≈ 1.15 em. This is in
  // ems only when the font's scale equals its upem.
  return static_cast<double>(ascender - descender + std::max(0, gap)) / upem;
}

double space_advance_em(hb_font_t* font) {
  hb_codepoint_t gid = 0;
  unsigned upem = hb_face_get_upem(hb_font_get_face(font));
  // With no space glyph or a zero upem it falls back to a quarter em; otherwise, for example, an
  // advance of 569 at upem 2048 gives about 0.278 em.
  if (upem == 0 || !hb_font_get_nominal_glyph(font, U' ', &gid)) return 0.25;
  return static_cast<double>(hb_font_get_glyph_h_advance(font, gid)) / upem;
}

}  // namespace detail
}  // namespace pagemint::pdf
