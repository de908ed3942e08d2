// The text a Document shows: text objects, the text of standard and embedded fonts, shaped runs,
// marked spans of replacement text, and glyphs standing for no character painted as outlines.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <hb.h>

#include "pdf/document_state.hpp"
#include "pdf/writer.hpp"

namespace pagemint::pdf {

using namespace detail;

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

void Document::State::add_outline(const EmbeddedFont& font, std::uint32_t gid, double x, double y, double scale) {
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
    // Only a glyph without advance: one with advance (a vowel's second part drawn after its
    // consonant) keeps its place in the text flow, or readers see a gap there and break the word.
    const bool outline = texts[i].empty() && pos[i].x_advance == 0;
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

}  // namespace pagemint::pdf
