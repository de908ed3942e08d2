/*
 * Reads a font's metrics with FreeType, hands out two-byte codes for the glyphs that text uses,
 * cuts fonts down with HarfBuzz's subsetter, and builds the PDF objects that embed them. An
 * EmbeddedFont's `uses` map from code to glyph and text is the shared state: encode and code_for
 * fill it while text is drawn, and embed_font later reads it to choose the subset's glyphs, the
 * subset tag, the /W widths, the CIDToGIDMap and the ToUnicode map. Embedded fonts become Type0
 * fonts over a CID font with Identity-H codes. embed_standard_face instead builds a simple
 * TrueType font with WinAnsi codes from a table of used byte codes.
 */
#include "pdf/embedded_fonts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_FONT_FORMATS_H
#include FT_CID_H
#include <hb-subset.h>

#include "pdf/writer.hpp"

namespace pagemint::pdf::detail {
namespace {

// Characters a PDF name or a font name may not carry are replaced, so the base font name stays
// one plain token.
std::string clean_font_name(const char* raw) {
  // A null name becomes empty, and an empty name ends as "Font"; "My Font/Bold" becomes
  // "My-Font-Bold".
  std::string name = raw ? raw : "";
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || std::strchr("()<>[]{}/%#", c)) c = '-';
  }
  return name.empty() ? std::string("Font") : name;
}

}  // namespace

// Starts and ends its own FreeType library on each call, releasing the face and library on every
// path; all lengths are rescaled to the PDF's 1000 units per em.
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
  // Only SFNT containers (TrueType or OpenType) with a positive em size and at least one glyph are
  // accepted; anything else fails after cleanup.
  bool usable = FT_IS_SFNT(face) && face->units_per_EM > 0 && face->num_glyphs > 0;
  if (usable) {
    m.upem = face->units_per_EM;
    m.postscript_name = clean_font_name(FT_Get_Postscript_Name(face));
    const char* format = FT_Get_Font_Format(face);
    m.cff = format && std::string_view(format) == "CFF";
    m.fixed_pitch = FT_IS_FIXED_WIDTH(face);
    m.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // With 2048 units per em, an ascender of 1854 gives 1854 * 1000 / 2048 = 905.3, rounded to
    // 905.
    auto scale = [&](long v) { return std::lround(static_cast<double>(v) * 1000.0 / m.upem); };
    m.ascent = scale(face->ascender);
    m.descent = scale(face->descender);
    m.bbox = {scale(face->bbox.xMin), scale(face->bbox.yMin), scale(face->bbox.xMax), scale(face->bbox.yMax)};
    // Cap height falls back to the ascent unless an OS/2 table of version 2 or later gives a
    // positive value.
    m.cap_height = m.ascent;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version >= 2) {
      if (os2->sCapHeight > 0) m.cap_height = scale(os2->sCapHeight);
    }
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
      // The post table holds the angle as 16.16 fixed point, so -786432 becomes -12.0 degrees.
      m.italic_angle = static_cast<double>(post->italicAngle) / 65536.0;
    }
    FT_Bool cid_keyed = 0;
    // For a CID-keyed CFF font each glyph id is mapped to its CID, at most 65536 glyphs, with CIDs
    // above 0xFFFF clamped to 0xFFFF.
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

// CFF fonts use the glyph's CID (or the glyph id itself when not CID-keyed, or 0 past the table)
// as the code, and emplace keeps the text first recorded for that code. Other fonts give each
// distinct (glyph, text) pair its own code, counting up from 1, and return the same code when the
// pair repeats.
std::uint16_t EmbeddedFont::code_for(std::uint16_t gid, const std::u32string& text) {
  if (metrics.cff) {
    std::uint16_t code = metrics.cid_of.empty() ? gid : gid < metrics.cid_of.size() ? metrics.cid_of[gid] : 0;
    uses.emplace(code, GlyphUse{gid, text});
    return code;
  }
  auto key = std::pair(gid, text);
  if (auto it = code_of.find(key); it != code_of.end()) return it->second;
  // Codes 1..0xFFFF are exhausted once 65535 uses exist; a new pair then reuses the lowest code
  // already holding this glyph, or 0.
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

// Each code point with a real glyph becomes a big-endian two-byte code, as Identity-H reads them:
// code 0x0102 gives bytes 0x01 0x02. Code points without a glyph, mapping to glyph 0 or to a glyph
// above 0xFFFF are dropped from the output.
std::string EmbeddedFont::encode(std::string_view utf8) {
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

namespace {

// Six capital letters naming the subset, derived from the glyphs it holds.
std::string subset_tag(const std::map<std::uint16_t, GlyphUse>& uses, std::string_view name) {
  // A 64-bit multiply-and-xor hash over the name and every code and glyph, so the same font with
  // the same uses always yields the same tag.
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (char c : name) mix(static_cast<unsigned char>(c));
  for (const auto& [code, use] : uses) {
    mix(code);
    mix(use.gid);
  }
  std::string tag;
  // Takes the hash in base 26, lowest digit first, one capital letter per digit.
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

// `program` is the whole subset font; `cff` is filled only for CFF fonts; `new_gid` holds an entry
// for every used glyph.
struct Subset {
  std::string program;
  std::string cff;  // the bare CFF program of a CFF font
  std::map<std::uint16_t, std::uint16_t> new_gid;  // old glyph id -> the subset's
};

// The font cut down to the glyphs used (renumbered unless `retain_gids`), keeping a character
// map for `unicodes` only.
Result<Subset> subset_font(const EmbeddedFont& font, bool retain_gids, bool with_unicodes) {
  // Glyph 0 is always kept; each used glyph is added, and its characters too when `with_unicodes`
  // is set.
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
  // Without RETAIN_GIDS the subsetter renumbers glyphs densely, which is why `new_gid` is read
  // back from the plan.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | (retain_gids ? HB_SUBSET_FLAGS_RETAIN_GIDS : 0));
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(font.face, input);
  hb_subset_input_destroy(input);
  hb_face_t* subset = plan ? hb_subset_plan_execute_or_fail(plan) : nullptr;
  Subset out;
  if (subset) {
    const hb_map_t* map = hb_subset_plan_old_to_new_glyph_mapping(plan);
    for (const auto& [code, use] : font.uses) {
      hb_codepoint_t mapped = hb_map_get(map, use.gid);
      // A used glyph the plan did not map is sent to glyph 0.
      out.new_gid[use.gid] = mapped == HB_MAP_VALUE_INVALID ? 0 : static_cast<std::uint16_t>(mapped);
    }
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    out.program.assign(data ? data : "", length);
    hb_blob_destroy(blob);
    // The bare CFF table is copied out so embed_font can embed a CID-keyed font without its
    // OpenType wrapper.
    if (font.metrics.cff) {
      hb_blob_t* table = hb_face_reference_table(subset, HB_TAG('C', 'F', 'F', ' '));
      data = hb_blob_get_data(table, &length);
      out.cff.assign(data ? data : "", length);
      hb_blob_destroy(table);
    }
    hb_face_destroy(subset);
  }
  hb_subset_plan_destroy(plan);
  // An empty program covers every failure above: no plan, a failed run or an empty blob.
  if (out.program.empty()) return fail(fmt::format("the font {} could not be subset", font.metrics.postscript_name));
  return out;
}

// Writes entries in code order in blocks of at most 100, the per-block limit of bfchar: 250 uses
// give blocks of 100, 100 and 50. Each code maps to its text as UTF-16 hex.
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

// The descriptor of an embedded font; `kind_flag` is 4 (symbolic) or 32 (non-symbolic).
QOH font_descriptor(const FaceMetrics& m, const std::string& base, int kind_flag, const char* file_key,
                    const QOH& file) {
  // Flags combine the kind with 1 for fixed pitch and 64 for italic: a symbolic, fixed-pitch
  // italic font gets 4 | 1 | 64 = 69.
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

}  // namespace

Result<QOH> embed_standard_face(QPDF& pdf, const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                                const std::array<bool, 256>& codes) {
  // Builds a temporary EmbeddedFont over the shared bytes, so the same subsetting and tagging
  // serve the standard faces.
  auto metrics = read_metrics(*bytes);
  if (!metrics) return tl::unexpected(metrics.error());
  EmbeddedFont font;
  font.bytes = bytes;
  font.metrics = std::move(*metrics);
  font.blob = hb_blob_create(reinterpret_cast<const char*>(bytes->data()), static_cast<unsigned>(bytes->size()),
                             HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  font.face = hb_face_create(font.blob, 0);
  font.font = hb_font_create(font.face);
  // Starting first at 256 and last at 0 lets the first used code replace both.
  unsigned first = 256, last = 0;
  std::array<long, 256> widths{};
  for (unsigned code = 0; code < 256; ++code) {
    if (!codes[code]) continue;
    // A code is used only when `codes` marks it, it has a WinAnsi character and the face has a
    // glyph for that character; its width is the glyph's advance in 1000 units per em.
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
    // With no code used, first and last are both 0x20, so /Widths holds exactly one entry.
    first = last = 0x20;
    widths[0x20] = std::lround(static_cast<double>(hb_font_get_glyph_h_advance(font.font, gid)) * 1000.0 /
                               font.metrics.upem);
  }
  // Readers find each code's glyph through its character, so the subset keeps the character map.
  auto subset = subset_font(font, false, true);
  if (!subset) return tl::unexpected(subset.error());
  const std::string& program = subset->program;
  const FaceMetrics& m = font.metrics;
  // The base name is the six-letter tag, a plus sign and the cleaned PostScript name.
  std::string base = subset_tag(font.uses, m.postscript_name) + "+" + m.postscript_name;
  auto packed = deflate(program);
  if (!packed) return tl::unexpected(packed.error());
  QOH file = flate_stream(pdf, std::move(*packed));
  // /Length1 is the program's size before compression.
  file.getDict().replaceKey("/Length1", QOH::newInteger(static_cast<long long>(program.size())));
  // Non-symbolic: readers find each code's glyph through its WinAnsi character.
  QOH descriptor = font_descriptor(m, base, 32, "/FontFile2", file);
  QOH w = QOH::newArray();
  // Codes between first and last that were never used keep width 0: first 32 and last 34 give
  // three widths.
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


Result<QOH> embed_font(QPDF& pdf, EmbeddedFont& font) {
  const FaceMetrics& m = font.metrics;
  // A font with no uses gets one for glyph 0, so the subset has a glyph and `uses.rbegin()` below
  // is valid.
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
  // CFF programs go under /FontFile3 with a /Subtype; TrueType programs go under /FontFile2 with
  // their uncompressed /Length1.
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
  // Starting at -2 makes the first code, even 0, open a run, because 0 differs from -2 + 1.
  int previous = -2;
  for (const auto& [code, use] : font.uses) {
    auto advance = hb_font_get_glyph_h_advance(font.font, use.gid);
    long width = std::lround(static_cast<double>(advance) * 1000.0 / m.upem);
    // A gap closes the current run: codes 1, 2, 3 and 7 give [1 [w1 w2 w3] 7 [w7]].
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
    // Two bytes per code up to the highest code; codes with no use stay zero and lead to glyph 0.
    // A highest code of 3 gives 8 bytes.
    std::string map(2 * (static_cast<std::size_t>(font.uses.rbegin()->first) + 1), '\0');
    for (const auto& [code, use] : font.uses) {
      // Codes lead to the subset's glyph ids, which differ from the original ones when the subset
      // renumbers them.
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
  // CIDFontType0 holds CFF outlines and CIDFontType2 holds TrueType outlines.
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
  // Identity-H takes each two-byte code from encode as the CID directly.
  type0.replaceKey("/Encoding", QOH::newName("/Identity-H"));
  type0.replaceKey("/DescendantFonts", descendants);
  // The ToUnicode map lets readers recover the text each code was drawn for, which a code counter
  // or a CID alone cannot give.
  type0.replaceKey("/ToUnicode", flate_stream(pdf, std::move(*cmap)));
  return type0;
}

}  // namespace pagemint::pdf::detail
