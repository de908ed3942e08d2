#include "pdf/writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_FONT_FORMATS_H
#include FT_CID_H
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
// qpdf warns unless told that no old smart-pointer API is used.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

namespace pagemint::pdf {
namespace {

using QOH = QPDFObjectHandle;

constexpr const char* NOT_FINITE = "A page coordinate is beyond the range a PDF can hold: a template value is too large";

constexpr std::array<std::string_view, 14> BASE_NAMES = {
    "Times-Roman",     "Times-Bold",       "Times-Italic",       "Times-BoldItalic",
    "Helvetica",       "Helvetica-Bold",   "Helvetica-Oblique",  "Helvetica-BoldOblique",
    "Courier",         "Courier-Oblique",  "Courier-Bold",       "Courier-BoldOblique",
    "Symbol",          "ZapfDingbats",
};

// WinAnsiEncoding's codes 0x80..0x9F; 0 where the code is unused.
constexpr std::array<char16_t, 32> WIN_ANSI_HIGH = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::optional<std::uint8_t> win_ansi_code(char32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<std::uint8_t>(cp);
  for (std::size_t i = 0; i < WIN_ANSI_HIGH.size(); ++i) {
    if (WIN_ANSI_HIGH[i] != 0 && WIN_ANSI_HIGH[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

// A PDF literal string: the delimiters and the backslash escaped, bytes outside printable ASCII
// as octal escapes so the content stream stays plain text.
std::string literal_string(std::string_view bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      out += fmt::format("\\{:03o}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += ')';
  return out;
}

std::string hex_string(std::string_view bytes) {
  std::string out = "<";
  for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
  out += '>';
  return out;
}

// Compresses the pieces as one stream, growing the output as it goes: a buffer of the worst-case
// size would hold as much memory as the input for the life of the stream.
Result<std::string> deflate_parts(std::initializer_list<std::span<const std::uint8_t>> parts,
                                  int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  if (int rc = deflateInit(&z, level); rc != Z_OK) {
    return fail(fmt::format("compression failed (zlib error {})", rc));
  }
  std::string out;
  std::size_t total = 0;
  for (auto part : parts) total += part.size();
  out.reserve(std::min<std::size_t>(total / 2 + 64, std::size_t{1} << 20));
  constexpr std::size_t CHUNK = 256 * 1024;
  constexpr std::size_t MAX_IN = std::size_t{1} << 30;  // avail_in is 32 bits wide
  auto run = [&](int flush) -> int {
    int rc = Z_OK;
    do {
      std::size_t used = out.size();
      out.resize(used + CHUNK);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      z.avail_out = static_cast<uInt>(CHUNK);
      rc = ::deflate(&z, flush);
      out.resize(used + CHUNK - z.avail_out);
      if (rc == Z_STREAM_ERROR) return rc;
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return rc;
  };
  int rc = Z_OK;
  for (auto part : parts) {
    while (!part.empty()) {
      std::size_t n = std::min(part.size(), MAX_IN);
      z.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(part.data()));
      z.avail_in = static_cast<uInt>(n);
      rc = run(Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) break;
      part = part.subspan(n);
    }
  }
  if (rc != Z_STREAM_ERROR) rc = run(Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return fail(fmt::format("compression failed (zlib error {})", rc));
  return out;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<std::string> deflate(std::span<const std::uint8_t> data) { return deflate_parts({data}); }
Result<std::string> deflate(std::string_view data) { return deflate_parts({as_bytes(data)}); }

QOH flate_stream(QPDF& pdf, std::string compressed) {
  QOH stream = QOH::newStream(&pdf);
  stream.replaceStreamData(compressed, QOH::newName("/FlateDecode"), QOH::newNull());
  return stream;
}

// Characters a PDF name or a font name may not carry are replaced, so the base font name stays
// one plain token.
std::string clean_font_name(const char* raw) {
  std::string name = raw ? raw : "";
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || std::strchr("()<>[]{}/%#", c)) c = '-';
  }
  return name.empty() ? std::string("Font") : name;
}

struct FaceMetrics {
  unsigned upem = 1000;
  std::string postscript_name;
  bool cff = false;
  bool fixed_pitch = false;
  bool italic = false;
  long ascent = 0, descent = 0, cap_height = 0;
  double italic_angle = 0;
  std::array<long, 4> bbox{};
  // A CID-keyed CFF font's CID of each glyph (its subset keeps them); empty for other fonts.
  std::vector<std::uint16_t> cid_of;
};

Result<FaceMetrics> read_metrics(std::span<const std::uint8_t> bytes) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return fail(std::string("the font engine could not start"));
  FT_Face face = nullptr;
  FT_Error err = FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
  if (err != 0) {
    FT_Done_FreeType(library);
    return fail(std::string("the data is not a TrueType or OpenType font"));
  }
  FaceMetrics m;
  bool usable = FT_IS_SFNT(face) && face->units_per_EM > 0 && face->num_glyphs > 0;
  if (usable) {
    m.upem = face->units_per_EM;
    m.postscript_name = clean_font_name(FT_Get_Postscript_Name(face));
    const char* format = FT_Get_Font_Format(face);
    m.cff = format && std::string_view(format) == "CFF";
    m.fixed_pitch = FT_IS_FIXED_WIDTH(face);
    m.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    auto scale = [&](long v) { return std::lround(static_cast<double>(v) * 1000.0 / m.upem); };
    m.ascent = scale(face->ascender);
    m.descent = scale(face->descender);
    m.bbox = {scale(face->bbox.xMin), scale(face->bbox.yMin), scale(face->bbox.xMax), scale(face->bbox.yMax)};
    m.cap_height = m.ascent;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version >= 2) {
      if (os2->sCapHeight > 0) m.cap_height = scale(os2->sCapHeight);
    }
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
      m.italic_angle = static_cast<double>(post->italicAngle) / 65536.0;
    }
    FT_Bool cid_keyed = 0;
    if (m.cff && FT_Get_CID_Is_Internally_CID_Keyed(face, &cid_keyed) == 0 && cid_keyed) {
      m.cid_of.resize(static_cast<std::size_t>(std::min<FT_Long>(face->num_glyphs, 0x10000)));
      for (std::size_t gid = 0; gid < m.cid_of.size(); ++gid) {
        FT_UInt cid = 0;
        FT_Get_CID_From_Glyph_Index(face, static_cast<FT_UInt>(gid), &cid);
        m.cid_of[gid] = static_cast<std::uint16_t>(std::min<FT_UInt>(cid, 0xFFFF));
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (!usable) return fail(std::string("the data is not a usable TrueType or OpenType font"));
  return m;
}

// A glyph as the content shows it, with the text it stands for there.
struct GlyphUse {
  std::uint16_t gid = 0;
  std::u32string text;
};

// One embedded font of a document: the file, HarfBuzz's view of it, and the glyphs used so far.
struct EmbeddedFont {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  FaceMetrics metrics;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  // Code shown in the content -> its glyph and text. A TrueType font gets a code per glyph and
  // text (its CIDToGIDMap leads each to the glyph), so a glyph drawn for different texts gives
  // each back; a CFF font's codes are its CIDs (or glyph ids), with the text of their first use.
  std::map<std::uint16_t, GlyphUse> uses;
  std::map<std::pair<std::uint16_t, std::u32string>, std::uint16_t> code_of;

  EmbeddedFont() = default;
  EmbeddedFont(const EmbeddedFont&) = delete;
  EmbeddedFont& operator=(const EmbeddedFont&) = delete;
  ~EmbeddedFont() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }

  // A CFF font that is not CID-keyed is shown by glyph id, so its subset keeps the ids.
  bool shows_glyph_ids() const { return metrics.cff && metrics.cid_of.empty(); }

  std::uint16_t code_for(std::uint16_t gid, const std::u32string& text) {
    if (metrics.cff) {
      std::uint16_t code = metrics.cid_of.empty() ? gid : gid < metrics.cid_of.size() ? metrics.cid_of[gid] : 0;
      uses.emplace(code, GlyphUse{gid, text});
      return code;
    }
    auto key = std::pair(gid, text);
    if (auto it = code_of.find(key); it != code_of.end()) return it->second;
    if (uses.size() >= 0xFFFF) {
      // Every code is taken: the glyph's first code, its text as first used.
      for (const auto& [code, use] : uses) {
        if (use.gid == gid) return code;
      }
      return 0;
    }
    auto code = static_cast<std::uint16_t>(uses.size() + 1);
    uses.emplace(code, GlyphUse{gid, text});
    code_of.emplace(std::move(key), code);
    return code;
  }

  // Two bytes per glyph, most significant first; characters without a glyph are left out.
  std::string encode(std::string_view utf8) {
    std::string out;
    for (char32_t cp : decode_utf8(utf8)) {
      hb_codepoint_t gid = 0;
      if (!hb_font_get_nominal_glyph(font, cp, &gid) || gid == 0 || gid > 0xFFFF) continue;
      std::uint16_t code = code_for(static_cast<std::uint16_t>(gid), std::u32string(1, cp));
      out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    }
    return out;
  }
};

// Six capital letters naming the subset, derived from the glyphs it holds.
std::string subset_tag(const std::map<std::uint16_t, GlyphUse>& uses, std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (char c : name) mix(static_cast<unsigned char>(c));
  for (const auto& [code, use] : uses) {
    mix(code);
    mix(use.gid);
  }
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

struct Subset {
  std::string program;
  std::string cff;  // the bare CFF program of a CFF font
  std::map<std::uint16_t, std::uint16_t> new_gid;  // old glyph id -> the subset's
};

// The font cut down to the glyphs used (renumbered unless `retain_gids`), keeping a character
// map for `unicodes` only.
Result<Subset> subset_font(const EmbeddedFont& font, bool retain_gids, bool with_unicodes) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) return fail(std::string("out of memory while subsetting a font"));
  hb_set_t* glyphs = hb_subset_input_glyph_set(input);
  hb_set_add(glyphs, 0);
  hb_set_t* unicodes = hb_subset_input_unicode_set(input);
  for (const auto& [code, use] : font.uses) {
    hb_set_add(glyphs, use.gid);
    if (with_unicodes) {
      for (char32_t cp : use.text) hb_set_add(unicodes, cp);
    }
  }
  // Text is placed glyph by glyph, so layout and hinting tables are dead weight in the file.
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* tag : {"GSUB", "GPOS", "GDEF", "kern", "DSIG", "BASE", "JSTF", "MATH", "STAT"}) {
    hb_set_add(drop, hb_tag_from_string(tag, 4));
  }
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | (retain_gids ? HB_SUBSET_FLAGS_RETAIN_GIDS : 0));
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(font.face, input);
  hb_subset_input_destroy(input);
  hb_face_t* subset = plan ? hb_subset_plan_execute_or_fail(plan) : nullptr;
  Subset out;
  if (subset) {
    const hb_map_t* map = hb_subset_plan_old_to_new_glyph_mapping(plan);
    for (const auto& [code, use] : font.uses) {
      hb_codepoint_t mapped = hb_map_get(map, use.gid);
      out.new_gid[use.gid] = mapped == HB_MAP_VALUE_INVALID ? 0 : static_cast<std::uint16_t>(mapped);
    }
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    out.program.assign(data ? data : "", length);
    hb_blob_destroy(blob);
    if (font.metrics.cff) {
      hb_blob_t* table = hb_face_reference_table(subset, HB_TAG('C', 'F', 'F', ' '));
      data = hb_blob_get_data(table, &length);
      out.cff.assign(data ? data : "", length);
      hb_blob_destroy(table);
    }
    hb_face_destroy(subset);
  }
  hb_subset_plan_destroy(plan);
  if (out.program.empty()) return fail(fmt::format("the font {} could not be subset", font.metrics.postscript_name));
  return out;
}

std::string utf16_hex(char32_t cp) {
  if (cp >= 0x10000) {
    char32_t v = cp - 0x10000;
    return fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
  }
  return fmt::format("{:04X}", static_cast<unsigned>(cp));
}

std::string to_unicode_cmap(const std::map<std::uint16_t, GlyphUse>& uses) {
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  auto it = uses.begin();
  while (it != uses.end()) {
    std::size_t n = std::min<std::size_t>(100, static_cast<std::size_t>(std::distance(it, uses.end())));
    s += fmt::format("{} beginbfchar\n", n);
    for (std::size_t i = 0; i < n; ++i, ++it) {
      std::string target;
      for (char32_t cp : it->second.text) target += utf16_hex(cp);
      s += fmt::format("<{:04X}> <{}>\n", it->first, target);
    }
    s += "endbfchar\n";
  }
  s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return s;
}

// Hands qpdf's output to a ByteSink; a failing sink ends the write with its reason.
class SinkPipeline final : public Pipeline {
 public:
  explicit SinkPipeline(ByteSink& sink) : Pipeline("pagemint output", nullptr), sink_(sink) {}
  void write(unsigned char const* data, size_t len) override {
    if (auto r = sink_.write(std::span(data, len)); !r) throw std::runtime_error(r.error().message);
  }
  void finish() override {}

 private:
  ByteSink& sink_;
};

}  // namespace

std::string_view standard_font_base_name(StandardFont font) {
  return BASE_NAMES[static_cast<std::size_t>(font)];
}

std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t MIN_FOR_LEN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < MIN_FOR_LEN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::string encode_win_ansi(std::string_view utf8) {
  std::string out;
  for (char32_t cp : decode_utf8(utf8)) {
    if (auto code = win_ansi_code(cp)) out += static_cast<char>(*code);
  }
  return out;
}

namespace {

// Appends a PDF number (see format_number); false, with nothing appended, when it has none.
bool append_number(std::string& out, double value) {
  // Readers hold reals in single precision; anything larger is as broken as an infinity.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return false;
  char buffer[64];
  auto end = fmt::format_to_n(buffer, sizeof buffer, "{:.6f}", value).out;
  std::string_view s(buffer, static_cast<std::size_t>(end - buffer));
  while (s.back() == '0') s.remove_suffix(1);
  if (s.back() == '.') s.remove_suffix(1);
  if (s == "-0") s = "0";
  out += s;
  // A whole number beyond what readers hold as an integer (2^31) must be a real token, or it
  // reads as an integer that overflows.
  if (std::fabs(value) >= 2147483648.0 && s.find('.') == std::string_view::npos) out += ".0";
  return true;
}

}  // namespace

std::optional<std::string> format_number(double value) {
  std::string s;
  if (!append_number(s, value)) return std::nullopt;
  return s;
}

// --- sinks ---

Result<void> VectorSink::write(std::span<const std::uint8_t> bytes) {
  try {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    return fail(std::string("out of memory: ") + e.what());
  }
  return {};
}

BufferedWriter::BufferedWriter(ByteSink& inner, std::size_t capacity)
    : inner_(inner), capacity_(capacity == 0 ? 1 : capacity) {
  buffer_.reserve(capacity_);
}

Result<void> BufferedWriter::flush_buffer() {
  if (buffer_.empty()) return {};
  auto r = inner_.write(buffer_);
  buffer_.clear();
  return r;
}

Result<void> BufferedWriter::write(std::span<const std::uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > capacity_) {
    if (auto r = flush_buffer(); !r) return r;
  }
  if (bytes.size() >= capacity_) return inner_.write(bytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

Result<void> BufferedWriter::finish() { return flush_buffer(); }

namespace {

// A glyph's outline as a path in text space: font units scaled by `scale` from (x, y).
struct OutlinePath {
  double x = 0, y = 0, scale = 1;
  double cx = 0, cy = 0;  // the current point, in font units
  std::string path;
  bool ok = true;

  void put(std::initializer_list<double> numbers, std::string_view name) {
    for (double v : numbers) {
      ok = append_number(path, v) && ok;
      path += ' ';
    }
    path += name;
    path += '\n';
  }
  double px(double u) const { return x + u * scale; }
  double py(double v) const { return y + v * scale; }
};

hb_draw_funcs_t* outline_funcs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* d = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        d, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
          auto& p = *static_cast<OutlinePath*>(data);
          p.put({p.px(x), p.py(y)}, "m");
          p.cx = x, p.cy = y;
        }, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        d, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
          auto& p = *static_cast<OutlinePath*>(data);
          p.put({p.px(x), p.py(y)}, "l");
          p.cx = x, p.cy = y;
        }, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        d, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float qx, float qy, float x, float y, void*) {
          auto& p = *static_cast<OutlinePath*>(data);
          // The same curve as a cubic one, the only kind a PDF path has.
          double c1x = p.cx + 2.0 / 3.0 * (qx - p.cx), c1y = p.cy + 2.0 / 3.0 * (qy - p.cy);
          double c2x = x + 2.0 / 3.0 * (qx - x), c2y = y + 2.0 / 3.0 * (qy - y);
          p.put({p.px(c1x), p.py(c1y), p.px(c2x), p.py(c2y), p.px(x), p.py(y)}, "c");
          p.cx = x, p.cy = y;
        }, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        d, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float ax, float ay, float bx, float by, float x, float y,
              void*) {
          auto& p = *static_cast<OutlinePath*>(data);
          p.put({p.px(ax), p.py(ay), p.px(bx), p.py(by), p.px(x), p.py(y)}, "c");
          p.cx = x, p.cy = y;
        }, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        d, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) { static_cast<OutlinePath*>(data)->path += "h\n"; },
        nullptr, nullptr);
    hb_draw_funcs_make_immutable(d);
    return d;
  }();
  return funcs;
}

}  // namespace

// --- the document ---

struct Document::State {
  QPDF pdf;
  QOH page;
  QOH layer;
  QOH image_resources = QOH::newDictionary();
  std::string content;
  std::optional<ErrorMessage> error;
  std::string title;
  double width_pt = 0, height_pt = 0;

  struct Slot {
    bool embedded = false;
    std::size_t index = 0;  // into standard fonts (as StandardFont) or embedded
  };
  std::vector<Slot> fonts;
  std::array<std::optional<std::uint32_t>, 14> standard_refs{};
  std::array<std::shared_ptr<const std::vector<std::uint8_t>>, 14> standard_faces{};
  std::array<std::array<bool, 256>, 14> standard_codes{};
  std::vector<std::unique_ptr<EmbeddedFont>> embedded;
  std::vector<std::uint32_t> embedded_refs;
  std::size_t image_count = 0;
  std::map<long, std::string> alpha_states;  // alpha in thousandths -> resource name
  std::array<double, 6> text_matrix{1, 0, 0, 1, 0, 0};
  std::string outlines;  // glyphs drawn as shapes, painted once the text object ends

  bool failed() const { return error.has_value(); }

  // Appends numbers separated by blanks, then the operator; nothing when a number is not finite.
  void op(std::initializer_list<double> numbers, std::string_view name) {
    if (failed()) return;
    const std::size_t mark = content.size();
    for (double v : numbers) {
      if (!append_number(content, v)) {
        content.resize(mark);
        error = ErrorMessage{NOT_FINITE};
        return;
      }
      content += ' ';
    }
    content += name;
    content += '\n';
  }

  const Slot* slot(FontRef ref) const { return ref.index < fonts.size() ? &fonts[ref.index] : nullptr; }

  // Queues a glyph of the font as a filled path at (x, y) in the current text space.
  void add_outline(const EmbeddedFont& font, std::uint32_t gid, double x, double y, double scale) {
    OutlinePath path;
    path.x = x, path.y = y, path.scale = scale;
    hb_font_get_glyph_shape(font.font, gid, outline_funcs(), &path);
    if (path.path.empty()) return;
    const auto& m = text_matrix;
    std::string start;
    bool ok = path.ok;
    for (double v : m) {
      ok = append_number(start, v) && ok;
      start += ' ';
    }
    if (!ok) {
      error = ErrorMessage{NOT_FINITE};
      return;
    }
    outlines += "q\n" + start + "cm\n" + path.path + "f\nQ\n";
  }
};

Document::Document(std::string_view title, double width_mm, double height_mm, std::string_view layer_name)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.title = std::string(title);
  s.pdf.emptyPDF();
  s.width_pt = width_mm * WRITER_PT_PER_MM;
  s.height_pt = height_mm * WRITER_PT_PER_MM;
  auto width = format_number(s.width_pt);
  auto height = format_number(s.height_pt);
  if (!width || !height) {
    s.error = ErrorMessage{"The page size is not a finite number"};
    width.emplace(1, '0');
    height = width;
  }

  QOH ocg = QOH::newDictionary();
  ocg.replaceKey("/Type", QOH::newName("/OCG"));
  ocg.replaceKey("/Name", QOH::newUnicodeString(std::string(layer_name)));
  s.layer = s.pdf.makeIndirectObject(ocg);
  QOH ocgs = QOH::newArray();
  ocgs.appendItem(s.layer);
  QOH config = QOH::newDictionary();
  config.replaceKey("/Order", ocgs);
  config.replaceKey("/ON", ocgs);
  QOH properties = QOH::newDictionary();
  properties.replaceKey("/OCGs", ocgs);
  properties.replaceKey("/D", config);
  s.pdf.getRoot().replaceKey("/OCProperties", properties);

  QOH page = QOH::newDictionary();
  page.replaceKey("/Type", QOH::newName("/Page"));
  QOH box = QOH::newArray();
  box.appendItem(QOH::newInteger(0));
  box.appendItem(QOH::newInteger(0));
  box.appendItem(QOH::newReal(*width));
  box.appendItem(QOH::newReal(*height));
  page.replaceKey("/MediaBox", box);
  s.page = s.pdf.makeIndirectObject(page);
  s.pdf.addPage(s.page, false);
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

const std::optional<ErrorMessage>& Document::error() const { return state_->error; }
std::string_view Document::content() const { return state_->content; }

void Document::set_outline_color(double r, double g, double b) { state_->op({r, g, b}, "RG"); }
void Document::set_fill_color(double r, double g, double b) { state_->op({r, g, b}, "rg"); }
void Document::set_outline_thickness(double points) { state_->op({points}, "w"); }

void Document::add_line(PointMm from, PointMm to) {
  State& s = *state_;
  std::size_t mark = s.content.size();
  s.op({from.x * WRITER_PT_PER_MM, from.y * WRITER_PT_PER_MM}, "m");
  s.op({to.x * WRITER_PT_PER_MM, to.y * WRITER_PT_PER_MM}, "l");
  s.op({}, "S");
  if (s.failed()) s.content.resize(mark);
}

Document::HorizontalLines Document::horizontal_lines(double from_x_mm, double to_x_mm, std::uint64_t expected) {
  return HorizontalLines(*this, from_x_mm, to_x_mm, expected);
}

Document::HorizontalLines::HorizontalLines(Document& document, double from_x_mm, double to_x_mm,
                                           std::uint64_t expected)
    : document_(document), expected_(expected) {
  ok_ = append_number(from_x_, from_x_mm * WRITER_PT_PER_MM) && append_number(to_x_, to_x_mm * WRITER_PT_PER_MM);
}

void Document::HorizontalLines::add(double y_mm) {
  State& s = *document_.state_;
  if (s.failed()) return;
  y_.clear();
  if (!ok_ || !append_number(y_, y_mm * WRITER_PT_PER_MM)) {
    s.error = ErrorMessage{NOT_FINITE};
    return;
  }
  if (expected_ > 0) {
    // One allocation for the whole run, sized by this line (later ones are no longer).
    const std::uint64_t line = from_x_.size() + to_x_.size() + 2 * y_.size() + 10;
    const std::uint64_t want = s.content.size() + std::min<std::uint64_t>(expected_, std::uint64_t{1} << 26) * line;
    if (want > s.content.capacity()) s.content.reserve(static_cast<std::size_t>(want));
    expected_ = 0;
  }
  // "<from_x> <y> m\n<to_x> <y> l\nS\n" in one growth of the content.
  const std::size_t at = s.content.size();
  s.content.resize(at + from_x_.size() + to_x_.size() + 2 * y_.size() + 10);
  char* p = s.content.data() + at;
  auto put = [&p](std::string_view piece) {
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  };
  put(from_x_);
  put(" ");
  put(y_);
  put(" m\n");
  put(to_x_);
  put(" ");
  put(y_);
  put(" l\nS\n");
}

Result<FontRef> Document::add_standard_font(StandardFont font) {
  State& s = *state_;
  auto& ref = s.standard_refs[static_cast<std::size_t>(font)];
  if (!ref) {
    ref = static_cast<std::uint32_t>(s.fonts.size());
    s.fonts.push_back({false, static_cast<std::size_t>(font)});
  }
  return FontRef{*ref};
}

Result<FontRef> Document::add_standard_font(StandardFont font, std::shared_ptr<const std::vector<std::uint8_t>> face) {
  auto ref = add_standard_font(font);
  if (!ref) return ref;
  auto i = static_cast<std::size_t>(font);
  if (face && font != StandardFont::symbol && font != StandardFont::zapf_dingbats && !state_->standard_faces[i]) {
    if (auto metrics = read_metrics(*face); !metrics) return tl::unexpected(metrics.error());
    state_->standard_faces[i] = std::move(face);
  }
  return ref;
}

Result<FontRef> Document::add_embedded_font(std::span<const std::uint8_t> bytes) {
  State& s = *state_;
  for (std::size_t i = 0; i < s.embedded.size(); ++i) {
    const auto& known = *s.embedded[i]->bytes;
    if (known.size() == bytes.size() && std::equal(known.begin(), known.end(), bytes.begin())) {
      return FontRef{s.embedded_refs[i]};
    }
  }
  return add_embedded_font(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
}

Result<FontRef> Document::add_embedded_font(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  State& s = *state_;
  if (!bytes) return fail(std::string("the data is not a TrueType or OpenType font"));
  for (std::size_t i = 0; i < s.embedded.size(); ++i) {
    const auto& known = s.embedded[i]->bytes;
    if (known == bytes || (known->size() == bytes->size() && *known == *bytes)) return FontRef{s.embedded_refs[i]};
  }
  auto metrics = read_metrics(*bytes);
  if (!metrics) return tl::unexpected(metrics.error());
  auto font = std::make_unique<EmbeddedFont>();
  font->bytes = std::move(bytes);
  font->metrics = std::move(*metrics);
  font->blob = hb_blob_create(reinterpret_cast<const char*>(font->bytes->data()),
                              static_cast<unsigned>(font->bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  font->face = hb_face_create(font->blob, 0);
  font->font = hb_font_create(font->face);
  if (hb_face_get_glyph_count(font->face) == 0) return fail(std::string("the font has no glyphs"));
  auto ref = static_cast<std::uint32_t>(s.fonts.size());
  s.fonts.push_back({true, s.embedded.size()});
  s.embedded.push_back(std::move(font));
  s.embedded_refs.push_back(ref);
  return FontRef{ref};
}

void Document::begin_text() {
  state_->op({}, "BT");
  state_->text_matrix = {1, 0, 0, 1, 0, 0};
}

void Document::end_text() {
  State& s = *state_;
  s.op({}, "ET");
  // Paths cannot be painted inside a text object.
  if (!s.failed()) s.content += s.outlines;
  s.outlines.clear();
}

void Document::set_font(FontRef font, double size_points) {
  State& s = *state_;
  if (!s.slot(font) || s.failed()) return;
  auto size = format_number(size_points);
  if (!size) {
    s.error = ErrorMessage{NOT_FINITE};
    return;
  }
  s.content += fmt::format("/F{} {} Tf\n", font.index, *size);
}

void Document::set_text_position(double x_mm, double y_mm) {
  state_->op({x_mm * WRITER_PT_PER_MM, y_mm * WRITER_PT_PER_MM}, "Td");
  auto& m = state_->text_matrix;
  m[4] += x_mm * WRITER_PT_PER_MM * m[0] + y_mm * WRITER_PT_PER_MM * m[2];
  m[5] += x_mm * WRITER_PT_PER_MM * m[1] + y_mm * WRITER_PT_PER_MM * m[3];
}

void Document::set_text_matrix(double a, double b, double c, double d, double e, double f) {
  state_->op({a, b, c, d, e, f}, "Tm");
  state_->text_matrix = {a, b, c, d, e, f};
}

void Document::write_text(FontRef font, std::string_view utf8) {
  State& s = *state_;
  const State::Slot* slot = s.slot(font);
  if (!slot || s.failed()) return;
  if (slot->embedded) {
    s.content += hex_string(s.embedded[slot->index]->encode(utf8));
  } else {
    std::string encoded = encode_win_ansi(utf8);
    for (unsigned char c : encoded) s.standard_codes[slot->index][c] = true;
    s.content += literal_string(encoded);
  }
  s.content += " Tj\n";
}

bool Document::has_glyph(FontRef font, char32_t cp) const {
  const State::Slot* slot = state_->slot(font);
  if (!slot || !slot->embedded) return false;
  hb_codepoint_t gid = 0;
  return hb_font_get_nominal_glyph(state_->embedded[slot->index]->font, cp, &gid) && gid != 0 && gid <= 0xFFFF;
}

ShapedRun Document::shape(FontRef font, std::u32string_view line, std::size_t start, std::size_t length, bool rtl) {
  return shape(font, ShapeInput{line, start, length, rtl, 0, line, {}});
}

ShapedRun Document::shape(FontRef font, const ShapeInput& input) {
  State& s = *state_;
  const std::u32string_view line = input.line;
  const std::size_t start = input.start, length = input.length;
  const bool rtl = input.rtl;
  // Where a shaped code point's typed text starts.
  auto typed_at = [&](std::size_t i) { return input.typed_at.size() > i ? input.typed_at[i] : i; };
  ShapedRun run;
  run.font = font;
  run.rtl = rtl;
  const State::Slot* slot = s.slot(font);
  if (!slot || !slot->embedded || start + length > line.size() || length == 0) return run;
  EmbeddedFont& f = *s.embedded[slot->index];
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_codepoints(buffer, reinterpret_cast<const hb_codepoint_t*>(line.data()), static_cast<int>(line.size()),
                           static_cast<unsigned>(start), static_cast<int>(length));
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (input.script != 0) hb_buffer_set_script(buffer, static_cast<hb_script_t>(input.script));
  hb_buffer_guess_segment_properties(buffer);
  hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  // The canvas sets text without kerning and ligatures; joining forms and marks stay.
  static const hb_feature_t OFF[] = {
      {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('h', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
  };
  hb_shape(f.font, buffer, OFF, sizeof OFF / sizeof OFF[0]);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  const double upem = f.metrics.upem;
  // Each cluster's characters go to the text map: one per glyph while both last, the rest to
  // the cluster's last glyph (a ligature gives back all it stands for).
  std::map<std::uint32_t, std::vector<unsigned>> clusters;
  for (unsigned i = 0; i < count; ++i) clusters[info[i].cluster].push_back(i);
  std::vector<std::u32string> texts(count);
  for (auto it = clusters.begin(); it != clusters.end(); ++it) {
    const std::uint32_t cluster = it->first;
    auto& glyphs = it->second;
    auto next = std::next(it);
    std::size_t end = next == clusters.end() ? start + length : next->first;
    std::size_t from = typed_at(cluster), to = typed_at(end);
    std::u32string chars(input.typed.substr(from, to > from ? to - from : 0));
    if (rtl) std::reverse(glyphs.begin(), glyphs.end());
    // A glyph without advance (a mark, a dot) gives its character up to a later glyph that has
    // one, so that the glyph standing for nothing is not one the text flows through.
    std::size_t advancing = std::count_if(glyphs.begin(), glyphs.end(), [&](unsigned g) { return pos[g].x_advance != 0; });
    for (std::size_t g = 0; g < glyphs.size() && !chars.empty(); ++g) {
      if (pos[glyphs[g]].x_advance != 0) {
        --advancing;
      } else if (g + 1 < glyphs.size() && chars.size() <= advancing) {
        continue;
      }
      if (g + 1 == glyphs.size() || chars.size() == 1) {
        texts[glyphs[g]] = chars;
        chars.clear();
      } else {
        texts[glyphs[g]] = chars.substr(0, 1);
        chars.erase(0, 1);
      }
    }
  }
  for (unsigned i = 0; i < count; ++i) {
    if (info[i].codepoint == 0 || info[i].codepoint > 0xFFFF) {
      // A glyph the font does not have still takes its room, but is not drawn.
      run.advance += pos[i].x_advance / upem;
      if (!run.glyphs.empty()) run.glyphs.back().x_advance += pos[i].x_advance / upem;
      continue;
    }
    const bool outline = texts[i].empty();
    std::uint16_t code = outline ? 0 : f.code_for(static_cast<std::uint16_t>(info[i].codepoint), texts[i]);
    run.glyphs.push_back({info[i].codepoint, code, pos[i].x_advance / upem, pos[i].x_offset / upem,
                          pos[i].y_offset / upem, outline});
    run.advance += pos[i].x_advance / upem;
  }
  hb_buffer_destroy(buffer);
  return run;
}

void Document::show_run(const ShapedRun& run, double size_points) {
  State& s = *state_;
  const State::Slot* slot = s.slot(run.font);
  if (!slot || !slot->embedded || s.failed()) return;
  EmbeddedFont& f = *s.embedded[slot->index];
  set_font(run.font, size_points);
  if (s.failed()) return;
  const double upem = f.metrics.upem;
  // The pen as the shaper places it (pen) against where the glyph widths alone leave the text
  // position (at); TJ adjustments close the gap, a rise lifts a mark.
  double pen = 0, at = 0, rise = 0;
  std::string tj = "[";
  auto adjust = [&](double target) {
    double delta = target - at;
    if (std::fabs(delta) > 1e-6) {
      auto n = format_number(-delta * 1000.0);
      if (n) tj += *n + " ";
      at = target;
    }
  };
  auto flush = [&] {
    if (tj.size() > 1) s.content += tj + "] TJ\n";
    tj.resize(1);
  };
  std::vector<double> pens(run.glyphs.size());
  for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
    pens[i] = pen;
    pen += run.glyphs[i].x_advance;
  }
  for (std::size_t k = 0; k < run.glyphs.size(); ++k) {
    std::size_t i = run.rtl ? run.glyphs.size() - 1 - k : k;
    const ShapedGlyph& g = run.glyphs[i];
    double target = pens[i] + g.x_offset;
    double lift = g.y_offset * size_points;
    if (g.outline) {
      // Where the glyph would start in text space: the run's start (the text matrix's origin) plus its pen.
      s.add_outline(f, g.gid, target * size_points, lift, size_points / upem);
      continue;
    }
    if (std::fabs(lift - rise) > 1e-6) {
      adjust(target);
      flush();
      s.op({lift}, "Ts");
      rise = lift;
    }
    adjust(target);
    tj += fmt::format("<{:04X}>", g.code);
    at += hb_font_get_glyph_h_advance(f.font, g.gid) / upem;
  }
  adjust(run.advance);
  flush();
  if (rise != 0) s.op({0}, "Ts");
}

void Document::begin_actual_text(std::u32string_view text) {
  State& s = *state_;
  if (s.failed()) return;
  std::string hex = "FEFF";
  for (char32_t cp : text) hex += utf16_hex(cp);
  s.content += fmt::format("/Span <</ActualText <{}>>> BDC\n", hex);
}

void Document::end_marked_content() { state_->op({}, "EMC"); }
void Document::save_state() { state_->op({}, "q"); }
void Document::restore_state() { state_->op({}, "Q"); }

void Document::set_fill_alpha(double alpha) {
  State& s = *state_;
  if (s.failed()) return;
  if (!std::isfinite(alpha)) alpha = 1;
  long thousandths = std::lround(std::clamp(alpha, 0.0, 1.0) * 1000.0);
  auto [it, added] = s.alpha_states.try_emplace(thousandths, fmt::format("GS{}", s.alpha_states.size()));
  s.content += "/" + it->second + " gs\n";
}

void Document::use_text(std::string_view utf8, double size_points, double x_mm, double y_mm, FontRef font) {
  State& s = *state_;
  std::size_t mark = s.content.size();
  begin_text();
  set_font(font, size_points);
  set_text_position(x_mm, y_mm);
  write_text(font, utf8);
  end_text();
  if (s.failed()) s.content.resize(mark);
}

Result<void> Document::add_image(const RgbPixels& pixels, const ImagePlacement& placement) {
  State& s = *state_;
  if (pixels.width == 0 || pixels.height == 0) return fail(std::string("an image needs at least one pixel"));
  std::uint64_t count = std::uint64_t{pixels.width} * pixels.height;
  if (pixels.rgb.size() != count * 3) return fail(std::string("the image's colour data does not match its size"));
  if (pixels.alpha && pixels.alpha->size() != count) {
    return fail(std::string("the image's mask data does not match its size"));
  }
  double w = pixels.width / placement.dpi * 72.0 * placement.scale_x;
  double h = pixels.height / placement.dpi * 72.0 * placement.scale_y;
  double x = placement.translate_x_mm * WRITER_PT_PER_MM;
  double y = placement.translate_y_mm * WRITER_PT_PER_MM;
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(x) || !std::isfinite(y)) {
    s.error = ErrorMessage{NOT_FINITE};
    return fail(s.error->message);
  }
  if (s.failed()) return {};

  auto image_dict = [&](QOH stream, std::uint32_t width, std::uint32_t height, const char* space) {
    QOH dict = stream.getDict();
    dict.replaceKey("/Type", QOH::newName("/XObject"));
    dict.replaceKey("/Subtype", QOH::newName("/Image"));
    dict.replaceKey("/Width", QOH::newInteger(width));
    dict.replaceKey("/Height", QOH::newInteger(height));
    dict.replaceKey("/ColorSpace", QOH::newName(space));
    dict.replaceKey("/BitsPerComponent", QOH::newInteger(8));
    dict.replaceKey("/Interpolate", QOH::newBool(false));
  };
  try {
    auto rgb = pixels.blocks ? deflate_parts({pixels.rgb}, 3) : deflate(pixels.rgb);
    if (!rgb) return tl::unexpected(rgb.error());
    QOH image = flate_stream(s.pdf, std::move(*rgb));
    image_dict(image, pixels.width, pixels.height, "/DeviceRGB");
    if (pixels.alpha) {
      auto alpha = deflate(*pixels.alpha);
      if (!alpha) return tl::unexpected(alpha.error());
      QOH mask = flate_stream(s.pdf, std::move(*alpha));
      image_dict(mask, pixels.width, pixels.height, "/DeviceGray");
      image.getDict().replaceKey("/SMask", mask);
    }
    std::string name = fmt::format("Im{}", s.image_count++);
    s.image_resources.replaceKey("/" + name, image);
    s.op({}, "q");
    s.op({w, 0, 0, h, x, y}, "cm");
    s.content += "/" + name + " Do\n";
    s.op({}, "Q");
  } catch (const std::exception& e) {
    return fail(std::string("the image could not be stored: ") + e.what());
  }
  return {};
}

namespace {

// The character WinAnsiEncoding gives a code; none for unused codes.
std::optional<char32_t> win_ansi_char(unsigned code) {
  if ((code >= 0x20 && code <= 0x7E) || (code >= 0xA0 && code <= 0xFF)) return static_cast<char32_t>(code);
  if (code >= 0x80 && code <= 0x9F && WIN_ANSI_HIGH[code - 0x80] != 0) return WIN_ANSI_HIGH[code - 0x80];
  return std::nullopt;
}

// The descriptor of an embedded font; `kind_flag` is 4 (symbolic) or 32 (non-symbolic).
QOH font_descriptor(const FaceMetrics& m, const std::string& base, int kind_flag, const char* file_key,
                    const QOH& file) {
  QOH descriptor = QOH::newDictionary();
  descriptor.replaceKey("/Type", QOH::newName("/FontDescriptor"));
  descriptor.replaceKey("/FontName", QOH::newName("/" + base));
  descriptor.replaceKey("/Flags", QOH::newInteger(kind_flag | (m.fixed_pitch ? 1 : 0) | (m.italic ? 64 : 0)));
  QOH bbox = QOH::newArray();
  for (long v : m.bbox) bbox.appendItem(QOH::newInteger(v));
  descriptor.replaceKey("/FontBBox", bbox);
  descriptor.replaceKey("/ItalicAngle", QOH::newReal(m.italic_angle, 2));
  descriptor.replaceKey("/Ascent", QOH::newInteger(m.ascent));
  descriptor.replaceKey("/Descent", QOH::newInteger(m.descent));
  descriptor.replaceKey("/CapHeight", QOH::newInteger(m.cap_height));
  descriptor.replaceKey("/StemV", QOH::newInteger(80));
  descriptor.replaceKey(file_key, file);
  return descriptor;
}

// A simple TrueType font of the face, WinAnsi-encoded, holding the glyphs of the codes used.
Result<QOH> embed_standard_face(QPDF& pdf, const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                                const std::array<bool, 256>& codes) {
  auto metrics = read_metrics(*bytes);
  if (!metrics) return tl::unexpected(metrics.error());
  EmbeddedFont font;
  font.bytes = bytes;
  font.metrics = std::move(*metrics);
  font.blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()), static_cast<unsigned>(bytes->size()),
                             HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  font.face = hb_face_create(font.blob, 0);
  font.font = hb_font_create(font.face);
  unsigned first = 256, last = 0;
  std::array<long, 256> widths{};
  for (unsigned code = 0; code < 256; ++code) {
    if (!codes[code]) continue;
    auto cp = win_ansi_char(code);
    hb_codepoint_t gid = 0;
    if (!cp || !hb_font_get_nominal_glyph(font.font, *cp, &gid) || gid > 0xFFFF) continue;
    font.uses.emplace(static_cast<std::uint16_t>(code), GlyphUse{static_cast<std::uint16_t>(gid), std::u32string(1, *cp)});
    widths[code] = std::lround(static_cast<double>(hb_font_get_glyph_h_advance(font.font, gid)) * 1000.0 /
                               font.metrics.upem);
    first = std::min(first, code);
    last = std::max(last, code);
  }
  if (font.uses.empty()) {
    // Nothing shown: a space keeps the subset a valid font.
    hb_codepoint_t gid = 0;
    if (hb_font_get_nominal_glyph(font.font, U' ', &gid)) font.uses.emplace(0x20, GlyphUse{static_cast<std::uint16_t>(gid), U" "});
    first = last = 0x20;
    widths[0x20] = std::lround(static_cast<double>(hb_font_get_glyph_h_advance(font.font, gid)) * 1000.0 /
                               font.metrics.upem);
  }
  // Readers find each code's glyph through its character, so the subset keeps the character map.
  auto subset = subset_font(font, false, true);
  if (!subset) return tl::unexpected(subset.error());
  const std::string& program = subset->program;
  const FaceMetrics& m = font.metrics;
  std::string base = subset_tag(font.uses, m.postscript_name) + "+" + m.postscript_name;
  auto packed = deflate(program);
  if (!packed) return tl::unexpected(packed.error());
  QOH file = flate_stream(pdf, std::move(*packed));
  file.getDict().replaceKey("/Length1", QOH::newInteger(static_cast<long long>(program.size())));
  // Non-symbolic: readers find each code's glyph through its WinAnsi character.
  QOH descriptor = font_descriptor(m, base, 32, "/FontFile2", file);
  QOH w = QOH::newArray();
  for (unsigned code = first; code <= last; ++code) w.appendItem(QOH::newInteger(widths[code]));
  QOH dict = QOH::newDictionary();
  dict.replaceKey("/Type", QOH::newName("/Font"));
  dict.replaceKey("/Subtype", QOH::newName("/TrueType"));
  dict.replaceKey("/BaseFont", QOH::newName("/" + base));
  dict.replaceKey("/FirstChar", QOH::newInteger(first));
  dict.replaceKey("/LastChar", QOH::newInteger(last));
  dict.replaceKey("/Widths", w);
  dict.replaceKey("/Encoding", QOH::newName("/WinAnsiEncoding"));
  dict.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
  return dict;
}

}  // namespace

Result<void> Document::save(ByteSink& sink) {
  State& s = *state_;
  if (s.error) return fail(s.error->message);
  try {
    QPDF& pdf = s.pdf;
    QOH info = QOH::newDictionary();
    info.replaceKey("/Title", QOH::newUnicodeString(s.title));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));

    QOH fonts = QOH::newDictionary();
    for (std::size_t i = 0; i < s.fonts.size(); ++i) {
      const State::Slot& slot = s.fonts[i];
      std::string key = fmt::format("/F{}", i);
      if (!slot.embedded) {
        auto font = static_cast<StandardFont>(slot.index);
        QOH dict = QOH::newDictionary();
        dict.replaceKey("/Type", QOH::newName("/Font"));
        dict.replaceKey("/Subtype", QOH::newName("/Type1"));
        dict.replaceKey("/BaseFont", QOH::newName(fmt::format("/{}", standard_font_base_name(font))));
        // The two symbolic fonts keep their own built-in encodings.
        if (font != StandardFont::symbol && font != StandardFont::zapf_dingbats) {
          dict.replaceKey("/Encoding", QOH::newName("/WinAnsiEncoding"));
        }
        if (const auto& face = s.standard_faces[slot.index]) {
          auto embedded = embed_standard_face(pdf, face, s.standard_codes[slot.index]);
          if (!embedded) return tl::unexpected(embedded.error());
          dict = *embedded;
        }
        fonts.replaceKey(key, pdf.makeIndirectObject(dict));
        continue;
      }
      EmbeddedFont& font = *s.embedded[slot.index];
      const FaceMetrics& m = font.metrics;
      if (font.uses.empty()) font.code_for(0, U"");
      auto subset = subset_font(font, font.shows_glyph_ids(), false);
      if (!subset) return tl::unexpected(subset.error());
      // A CID-keyed CFF font goes in as its bare CFF program, whose charset readers follow from CID
      // to glyph; in an OpenType wrapper some take the CID for the glyph id, which the subset
      // renumbers.
      const bool bare_cff = !m.cid_of.empty() && !subset->cff.empty();
      const std::string& program = bare_cff ? subset->cff : subset->program;
      std::string base = subset_tag(font.uses, m.postscript_name) + "+" + m.postscript_name;

      auto packed = deflate(program);
      if (!packed) return tl::unexpected(packed.error());
      QOH file = flate_stream(pdf, std::move(*packed));
      if (m.cff) {
        file.getDict().replaceKey("/Subtype", QOH::newName(bare_cff ? "/CIDFontType0C" : "/OpenType"));
      } else {
        file.getDict().replaceKey("/Length1", QOH::newInteger(static_cast<long long>(program.size())));
      }

      QOH descriptor = font_descriptor(m, base, 4, m.cff ? "/FontFile3" : "/FontFile2", file);

      // Widths by code, in runs of consecutive codes.
      QOH widths = QOH::newArray();
      std::optional<std::uint16_t> run_start;
      QOH run;
      int previous = -2;
      for (const auto& [code, use] : font.uses) {
        auto advance = hb_font_get_glyph_h_advance(font.font, use.gid);
        long width = std::lround(static_cast<double>(advance) * 1000.0 / m.upem);
        if (code != previous + 1) {
          if (run_start) {
            widths.appendItem(QOH::newInteger(*run_start));
            widths.appendItem(run);
          }
          run_start = code;
          run = QOH::newArray();
        }
        run.appendItem(QOH::newInteger(width));
        previous = code;
      }
      if (run_start) {
        widths.appendItem(QOH::newInteger(*run_start));
        widths.appendItem(run);
      }
      // A TrueType font's codes lead to the subset's glyphs through a map of two bytes per code.
      std::optional<QOH> cid_to_gid;
      if (!m.cff) {
        std::string map(2 * (static_cast<std::size_t>(font.uses.rbegin()->first) + 1), '\0');
        for (const auto& [code, use] : font.uses) {
          std::uint16_t gid = subset->new_gid[use.gid];
          map[2 * code] = static_cast<char>(gid >> 8);
          map[2 * code + 1] = static_cast<char>(gid & 0xFF);
        }
        auto packed_map = deflate(map);
        if (!packed_map) return tl::unexpected(packed_map.error());
        cid_to_gid = flate_stream(pdf, std::move(*packed_map));
      }

      QOH system = QOH::newDictionary();
      system.replaceKey("/Registry", QOH::newString("Adobe"));
      system.replaceKey("/Ordering", QOH::newString("Identity"));
      system.replaceKey("/Supplement", QOH::newInteger(0));
      QOH cid = QOH::newDictionary();
      cid.replaceKey("/Type", QOH::newName("/Font"));
      cid.replaceKey("/Subtype", QOH::newName(m.cff ? "/CIDFontType0" : "/CIDFontType2"));
      cid.replaceKey("/BaseFont", QOH::newName("/" + base));
      cid.replaceKey("/CIDSystemInfo", system);
      cid.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
      cid.replaceKey("/W", widths);
      if (cid_to_gid) cid.replaceKey("/CIDToGIDMap", *cid_to_gid);

      auto cmap = deflate(to_unicode_cmap(font.uses));
      if (!cmap) return tl::unexpected(cmap.error());
      QOH descendants = QOH::newArray();
      descendants.appendItem(pdf.makeIndirectObject(cid));
      QOH type0 = QOH::newDictionary();
      type0.replaceKey("/Type", QOH::newName("/Font"));
      type0.replaceKey("/Subtype", QOH::newName("/Type0"));
      type0.replaceKey("/BaseFont", QOH::newName("/" + base));
      type0.replaceKey("/Encoding", QOH::newName("/Identity-H"));
      type0.replaceKey("/DescendantFonts", descendants);
      type0.replaceKey("/ToUnicode", flate_stream(pdf, std::move(*cmap)));
      fonts.replaceKey(key, pdf.makeIndirectObject(type0));
    }

    QOH resources = QOH::newDictionary();
    if (!s.fonts.empty()) resources.replaceKey("/Font", fonts);
    if (s.image_count > 0) resources.replaceKey("/XObject", s.image_resources);
    if (!s.alpha_states.empty()) {
      QOH states = QOH::newDictionary();
      for (const auto& [thousandths, name] : s.alpha_states) {
        QOH gs = QOH::newDictionary();
        gs.replaceKey("/Type", QOH::newName("/ExtGState"));
        gs.replaceKey("/ca", QOH::newReal(format_number(static_cast<double>(thousandths) / 1000.0).value_or("1")));
        states.replaceKey("/" + name, pdf.makeIndirectObject(gs));
      }
      resources.replaceKey("/ExtGState", states);
    }
    QOH props = QOH::newDictionary();
    props.replaceKey("/OC0", s.layer);
    resources.replaceKey("/Properties", props);
    s.page.replaceKey("/Resources", resources);

    auto content = deflate_parts({as_bytes("/OC /OC0 BDC\n"), as_bytes(s.content), as_bytes("EMC\n")});
    if (!content) return tl::unexpected(content.error());
    s.page.replaceKey("/Contents", flate_stream(pdf, std::move(*content)));

    SinkPipeline pipeline(sink);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipeline);
    writer.setMinimumPDFVersion("1.5");
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setDeterministicID(true);
    writer.write();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return {};
}

}  // namespace pagemint::pdf
