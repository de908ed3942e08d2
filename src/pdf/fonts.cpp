#include "pdf/fonts.hpp"

#include <array>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <unistd.h>

#include "pdf/geometry.hpp"
#include "util/log.hpp"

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

std::optional<std::vector<std::uint8_t>> load_custom_font(std::string_view font) {
  std::string key = fmt::format("{}-{}", font, CUSTOM_FONT_WEIGHT);
  {
    auto cache = lock_font_cache();
    if (auto it = cache->find(key); it != cache->end()) return it->second;
  }
  if (!is_plain_font_name(font)) return std::nullopt;
  for (const auto& place : font_search_paths(custom_font_file_name(font), executable_dir())) {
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

Result<void> add_text_element(Document& document, const records::TextElement& element, float bottom_edge,
                              float left_edge) {
  warn_non_latin_text(element.text, "text element");
  FontRef font;
  if (auto standard = parse_standard_font(element.font)) {
    auto added = document.add_standard_font(*standard);
    if (!added) return fail("Failed to add built-in font: " + added.error().message);
    font = *added;
  } else if (auto bytes = load_custom_font(element.font)) {
    auto added = document.add_embedded_font(*bytes);
    if (!added) return fail(fmt::format("Failed to add custom font '{}': {}", element.font, added.error().message));
    font = *added;
  } else {
    log::warn(LOG_TARGET, fmt::format("Custom font '{}' not found, falling back to Helvetica", element.font));
    auto added = document.add_standard_font(StandardFont::helvetica);
    if (!added) return fail("Failed to add fallback font: " + added.error().message);
    font = *added;
  }

  document.set_fill_color(element.color.r / 255.0f, element.color.g / 255.0f, element.color.b / 255.0f);
  float x = left_edge / PT_PER_MM + static_cast<float>(element.position.x);
  float y = bottom_edge / PT_PER_MM + static_cast<float>(element.position.y);
  if (detect_scripts(element.text).cjk) y += CJK_BASELINE_SHIFT_MM;
  document.use_text(element.text, static_cast<float>(element.font_size), x, y, font);
  if (document.error()) return fail(document.error()->message);
  return {};
}

}  // namespace pagemint::pdf
