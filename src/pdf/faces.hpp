#pragma once
// The faces text falls back to for what its own font lacks, shared by every composition, and the
// faces of the standard fonts' metrics.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hb.h>

#include "pdf/writer.hpp"

namespace pagemint::pdf::detail {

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

// Each script face (fonts/scripts.txt) covers one script of South or South-East Asia or Ethiopia.
inline constexpr std::array<std::string_view, 18> FALLBACK_CHAIN = {
    "LiberationSans-Regular.ttf",  "NotoSansArabic-Regular.ttf",    "NotoSansDevanagari-Regular.ttf",
    "NotoSansBengali-Regular.ttf", "NotoSansGurmukhi-Regular.ttf",  "NotoSansGujarati-Regular.ttf",
    "NotoSansTamil-Regular.ttf",   "NotoSansTelugu-Regular.ttf",    "NotoSansKannada-Regular.ttf",
    "NotoSansMalayalam-Regular.ttf", "NotoSansSinhala-Regular.ttf", "NotoSansThai-Regular.ttf",
    "NotoSansLao-Regular.ttf",     "NotoSansKhmer-Regular.ttf",     "NotoSansMyanmar-Regular.ttf",
    "NotoSansEthiopic-Regular.ttf", "NotoSansCJK-Regular.ttc",      "DejaVuSans.ttf"};

// Names are files of the fallback folder; a face is looked for once per process (beside the
// executable, then on the system). None, with a warning, where no place has it.
const SharedFace* shared_face(std::string_view file);

// The face of the same metrics as a standard font; none for Symbol and ZapfDingbats.
std::optional<std::string> metric_face_file(StandardFont font);

// Line height as the canvas's "normal" line height takes it (ascent + descent + line gap), in ems.
double line_height_em(hb_font_t* font);

// The advance of a blank, in ems.
double space_advance_em(hb_font_t* font);

}  // namespace pagemint::pdf::detail
