// Laying text out on the page: lines, tabs, grapheme clusters each in one face, bidirectional
// runs in the order UAX #9 gives, and the shaped runs drawn at their places.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>

#include "pdf/faces.hpp"
#include "pdf/fonts.hpp"
#include "pdf/geometry.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace pagemint::pdf {

using namespace detail;

namespace {

// --- Unicode: grapheme clusters, composed forms, bidirectional levels (ICU) ---

// The line in UTF-16 for ICU, with the code point index of every unit (and one past the end).
struct Utf16Line {
  std::u16string units;
  std::vector<std::size_t> code_point_of;
};

Utf16Line to_utf16(std::u32string_view line) {
  Utf16Line out;
  out.units.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    char32_t cp = line[i];
    if (cp >= 0x10000) {
      out.units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out.units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      out.code_point_of.push_back(i);
    } else {
      out.units += static_cast<char16_t>(cp);
    }
    out.code_point_of.push_back(i);
  }
  out.code_point_of.push_back(line.size());
  return out;
}

std::u32string composed_form(std::u32string_view text) {
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
  Utf16Line in = to_utf16(text);
  std::u16string out(in.units.size() + 8, u'\0');
  int32_t length = U_SUCCESS(error) ? unorm2_normalize(nfc, in.units.data(), static_cast<int32_t>(in.units.size()),
                                                       out.data(), static_cast<int32_t>(out.size()), &error)
                                    : 0;
  if (U_FAILURE(error)) return std::u32string(text);
  std::u32string result;
  for (int32_t i = 0; i < length; ++i) {
    char32_t u = out[static_cast<std::size_t>(i)];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length) {
      u = 0x10000 + ((u - 0xD800) << 10) + (out[static_cast<std::size_t>(++i)] - 0xDC00);
    }
    result += u;
  }
  return result;
}

bool is_letter(char32_t cp) {
  auto category = hb_unicode_general_category(hb_unicode_funcs_get_default(), cp);
  return category >= HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER &&
         category <= HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER;
}

// Joiners, variation selectors and the like: the shaper hides them, so no face needs a glyph.
bool is_ignorable(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// The script a character belongs to; common and inherited characters (digits, blanks, marks)
// take the script of the text around them.
UScriptCode script_of(char32_t cp) {
  UErrorCode error = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(static_cast<UChar32>(cp), &error);
  return U_FAILURE(error) ? USCRIPT_COMMON : script;
}

hb_script_t hb_script_of(UScriptCode script) {
  const char* name = uscript_getShortName(script);
  return name ? hb_script_from_string(name, -1) : HB_SCRIPT_INVALID;
}

// Visual order of runs from their levels (UAX #9 rule L2).
std::vector<std::size_t> visual_run_order(const std::vector<UBiDiLevel>& levels) {
  std::vector<int32_t> map(levels.size());
  if (!levels.empty()) ubidi_reorderVisual(levels.data(), static_cast<int32_t>(levels.size()), map.data());
  return {map.begin(), map.end()};
}

}  // namespace

std::vector<std::size_t> grapheme_boundaries(std::u32string_view line) {
  std::vector<std::size_t> out{0};
  if (line.empty()) return out;
  Utf16Line u = to_utf16(line);
  UErrorCode error = U_ZERO_ERROR;
  UBreakIterator* it =
      ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(u.units.data()), static_cast<int32_t>(u.units.size()), &error);
  if (U_FAILURE(error)) {
    for (std::size_t i = 1; i <= line.size(); ++i) out.push_back(i);
    return out;
  }
  for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
    out.push_back(u.code_point_of[static_cast<std::size_t>(b)]);
  }
  ubrk_close(it);
  return out;
}

std::vector<int> bidi_levels(std::u32string_view line) {
  std::vector<int> out(line.size(), 0);
  if (line.empty()) return out;
  Utf16Line u = to_utf16(line);
  UErrorCode error = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(u.units.size()), 0, &error);
  if (U_FAILURE(error)) return out;
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(u.units.data()), static_cast<int32_t>(u.units.size()), UBIDI_LTR,
                nullptr, &error);
  const UBiDiLevel* levels = U_SUCCESS(error) ? ubidi_getLevels(bidi, &error) : nullptr;
  if (levels && U_SUCCESS(error)) {
    for (std::size_t k = u.units.size(); k-- > 0;) out[u.code_point_of[k]] = levels[k];
  }
  ubidi_close(bidi);
  return out;
}

std::vector<std::size_t> visual_order(std::u32string_view line) {
  std::vector<int> levels = bidi_levels(line);
  std::vector<std::size_t> starts;
  std::vector<UBiDiLevel> run_levels;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i == 0 || levels[i] != levels[i - 1]) {
      starts.push_back(i);
      run_levels.push_back(static_cast<UBiDiLevel>(levels[i]));
    }
  }
  starts.push_back(line.size());
  std::vector<std::size_t> out;
  for (std::size_t r : visual_run_order(run_levels)) {
    for (std::size_t k = starts[r]; k < starts[r + 1]; ++k) {
      out.push_back(run_levels[r] % 2 ? starts[r + 1] - 1 - (k - starts[r]) : k);
    }
  }
  return out;
}

namespace {

// --- laying out ---

struct Piece {
  std::size_t start = 0, length = 0;  // in the shaped text
  int level = 0;
  std::optional<FontRef> font;  // none: a tab
  hb_script_t script = HB_SCRIPT_INVALID;
  bool tab = false;
};

// A line as it is shaped: clusters a face prints only composed are, the rest as typed. `typed_at`
// gives for each shaped code point (and one past the end) where its text starts in `typed`.
struct LineLayout {
  std::u32string shaped;
  std::u32string typed;
  std::vector<std::size_t> typed_at;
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

  struct Choice {
    FontRef font;
    bool composed = false;
  };

  // The face that prints a whole grapheme cluster, as typed or else composed: `previous` first
  // for the blanks, digits and signs between letters (so runs stay whole), then the text's own
  // face, then the fallbacks in order.
  std::optional<Choice> pick(std::u32string_view typed, std::u32string_view composed, const FontRef* previous) {
    auto fits = [&](auto&& has) -> std::optional<bool> {
      auto all = [&](std::u32string_view s) {
        return std::all_of(s.begin(), s.end(), [&](char32_t cp) { return is_ignorable(cp) || has(cp); });
      };
      if (all(typed)) return false;
      if (composed != typed && all(composed)) return true;
      return std::nullopt;
    };
    auto in_document = [&](FontRef f) { return [this, f](char32_t cp) { return document_.has_glyph(f, cp); }; };
    if (previous && !is_letter(typed.front())) {
      if (auto c = fits(in_document(*previous))) return Choice{*previous, *c};
    }
    if (auto c = fits(in_document(primary_))) return Choice{primary_, *c};
    for (std::size_t i = 0; i < files_.size(); ++i) {
      const SharedFace* face = shared_face(files_[i]);
      if (!face) continue;
      auto c = fits([face](char32_t cp) { return face->has(cp); });
      if (!c) continue;
      if (auto ref = fallback(i)) return Choice{*ref, *c};
    }
    return std::nullopt;
  }

  // The first face that has the character at all.
  std::optional<FontRef> pick_one(char32_t cp) {
    if (document_.has_glyph(primary_, cp)) return primary_;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      const SharedFace* face = shared_face(files_[i]);
      if (face && face->has(cp)) return fallback(i);
    }
    return std::nullopt;
  }

  bool has(FontRef font, char32_t cp) const { return is_ignorable(cp) || document_.has_glyph(font, cp); }

 private:
  std::optional<FontRef> fallback(std::size_t i) {
    if (!refs_[i]) {
      const SharedFace* face = shared_face(files_[i]);
      auto added = face ? document_.add_embedded_font(face->bytes) : Result<FontRef>(fail(std::string("no face")));
      if (!added) return std::nullopt;
      refs_[i] = *added;
    }
    return refs_[i];
  }

  Document& document_;
  FontRef primary_;
  std::vector<std::string> files_;
  std::vector<std::optional<FontRef>> refs_;
};

LineLayout lay_out_line(const std::u32string& line, FaceChain& faces, std::u32string& missing) {
  struct Cluster {
    std::size_t start = 0, end = 0;  // in the shaped text
    std::optional<FontRef> font;
    UScriptCode script = USCRIPT_COMMON;
    bool tab = false;
  };
  LineLayout out;
  std::vector<Cluster> clusters;
  std::vector<std::size_t> typed_start;  // per cluster, in the kept typed text
  // The face of the cluster before, none after a tab.
  FontRef previous;
  bool after_cluster = false;
  std::vector<std::size_t> bounds = grapheme_boundaries(line);
  // What no face can print is left out, as if it had not been typed (the canvas does the same).
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    std::u32string_view typed(line.data() + bounds[b], bounds[b + 1] - bounds[b]);
    Cluster c;
    c.start = out.shaped.size();
    typed_start.push_back(out.typed.size());
    if (typed == U"\t") {
      after_cluster = false;
      c.tab = true;
      out.typed_at.push_back(out.typed.size());
      out.shaped += U'\t';
      out.typed += U'\t';
      c.end = out.shaped.size();
      clusters.push_back(c);
      continue;
    }
    std::u32string composed = composed_form(typed);
    std::u32string kept;
    std::u32string shape_as;
    if (auto choice = faces.pick(typed, composed, after_cluster ? &previous : nullptr)) {
      c.font = choice->font;
      kept = typed;
      shape_as = choice->composed ? composed : kept;
    } else if (auto font = faces.pick_one(typed.front())) {
      // No face has the whole cluster: its first character's face prints what it has of it.
      c.font = *font;
      for (char32_t cp : typed) {
        if (faces.has(*font, cp)) {
          kept += cp;
        } else if (missing.find(cp) == std::u32string::npos) {
          missing += cp;
        }
      }
      shape_as = kept;
    } else {
      for (char32_t cp : typed) {
        if (!is_ignorable(cp) && missing.find(cp) == std::u32string::npos) missing += cp;
      }
      typed_start.pop_back();
      continue;
    }
    previous = *c.font;
    after_cluster = true;
    for (char32_t cp : kept) {
      UScriptCode s = script_of(cp);
      if (s != USCRIPT_COMMON && s != USCRIPT_INHERITED) {
        c.script = s;
        break;
      }
    }
    bool same = shape_as.size() == kept.size();
    for (std::size_t k = 0; k < shape_as.size(); ++k) {
      // A composed cluster's text goes with its first code point.
      out.typed_at.push_back(out.typed.size() + (same ? k : k == 0 ? 0 : kept.size()));
    }
    out.shaped += shape_as;
    out.typed += kept;
    c.end = out.shaped.size();
    clusters.push_back(c);
  }
  out.typed_at.push_back(out.typed.size());
  // Common clusters (blanks, digits, signs) shape with the script before them, or after them at
  // the start.
  UScriptCode last = USCRIPT_COMMON;
  for (Cluster& c : clusters) {
    if (c.script == USCRIPT_COMMON) c.script = last;
    last = c.script;
  }
  for (std::size_t i = clusters.size(); i-- > 0;) {
    if (clusters[i].script == USCRIPT_COMMON) clusters[i].script = last;
    last = clusters[i].script;
  }
  std::vector<int> levels = bidi_levels(out.typed);
  std::vector<Piece> logical;
  std::vector<UBiDiLevel> piece_levels;
  for (std::size_t i = 0; i < clusters.size();) {
    const Cluster& first = clusters[i];
    int level = levels.empty() ? 0 : levels[typed_start[i]];
    std::size_t j = i + 1;
    while (!first.tab && j < clusters.size() && !clusters[j].tab && clusters[j].font == first.font &&
           clusters[j].script == first.script && levels[typed_start[j]] == level) {
      ++j;
    }
    logical.push_back({first.start, clusters[j - 1].end - first.start, level, first.font, hb_script_of(first.script), first.tab});
    piece_levels.push_back(static_cast<UBiDiLevel>(level));
    i = j;
  }
  for (std::size_t k : visual_run_order(piece_levels)) out.pieces.push_back(logical[k]);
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

// Draws lines of shaped runs; tabs stop at multiples of eight blanks from the line's start. The
// runs are placed in visual order but written in the order they were typed, so text extraction
// that follows the content (and the text map of each glyph) reads the line as typed.
void draw_shaped_lines(Document& document, const std::vector<std::u32string>& lines, FaceChain& faces, double size,
                       const TextFrame& frame, double line_step, double tab_width, std::u32string& missing) {
  struct Placed {
    ShapedRun run;
    std::size_t start = 0;
    double x = 0;
  };
  for (std::size_t n = 0; n < lines.size(); ++n) {
    LineLayout layout = lay_out_line(lines[n], faces, missing);
    double lx = frame.e - static_cast<double>(n) * line_step * frame.c;
    double ly = frame.f - static_cast<double>(n) * line_step * frame.d;
    std::vector<Placed> placed;
    double x = 0;
    for (const Piece& piece : layout.pieces) {
      if (piece.tab) {
        double stop = tab_width > 0 ? (std::floor(x / tab_width) + 1) * tab_width : x;
        if (stop - x < tab_width / 16) stop += tab_width;
        x = stop;
        continue;
      }
      if (!piece.font) continue;
      ShapeInput input{layout.shaped, piece.start, piece.length, piece.level % 2 == 1,
                       static_cast<std::uint32_t>(piece.script), layout.typed, layout.typed_at};
      Placed p{document.shape(*piece.font, input), piece.start, x};
      x += p.run.advance * size;
      placed.push_back(std::move(p));
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });
    // Readers that honour a replacement text take the line from it; one spread over right-to-left
    // glyphs would be read backwards, so those lines rely on the glyphs' own text.
    bool rtl = std::any_of(layout.pieces.begin(), layout.pieces.end(), [](const Piece& p) { return p.level % 2; });
    if (!rtl) document.begin_actual_text(layout.typed);
    document.begin_text();
    for (const Placed& p : placed) {
      document.set_text_matrix(frame.a, frame.b, frame.c, frame.d, lx + p.x * frame.a, ly + p.x * frame.b);
      document.show_run(p.run, size);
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
