#pragma once
// Embedded TrueType and OpenType fonts: a face's metrics, the glyphs a document shows of it with
// the text each stands for, and the font objects written for it (subset program, widths, glyph
// and text maps).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <hb.h>

#include "pdf/pdf_syntax.hpp"

namespace pagemint::pdf::detail {

// What the font objects need of a face; lengths in thousandths of an em.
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

// The face's metrics, read with FreeType; fails for data that is not a usable font.
Result<FaceMetrics> read_metrics(std::span<const std::uint8_t> bytes);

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

  // The code a glyph shows with the text it stands for there.
  std::uint16_t code_for(std::uint16_t gid, const std::u32string& text);
  // Two bytes per glyph, most significant first; characters without a glyph are left out.
  std::string encode(std::string_view utf8);
};

// A simple TrueType font of the face, WinAnsi-encoded, holding the glyphs of the codes used.
Result<QOH> embed_standard_face(QPDF& pdf, const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                                const std::array<bool, 256>& codes);

// The font as a Type0 font of two-byte codes: its subset program, widths, the map from code to
// glyph and the text of each code.
Result<QOH> embed_font(QPDF& pdf, EmbeddedFont& font);

}  // namespace pagemint::pdf::detail
