#include "qr/generator.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "qr/codewords.hpp"
#include "qr/logo.hpp"
#include "qr/masks.hpp"
#include "qr/segments.hpp"
#include "util/log.hpp"

namespace pagemint::qr {

namespace {

using records::GradientDirection;
using records::RgbColor;

// Unicode White_Space code points.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// True when the UTF-8 text holds nothing but white space. A malformed sequence counts as content.
bool blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > text.size()) return false;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
      const auto cb = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((cb & 0xC0) != 0x80) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    if (!is_white_space(c)) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Single-precision float to unsigned 32-bit, saturating: NaN and negatives give 0.
std::uint32_t to_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

std::uint8_t channel_at(std::uint8_t from, std::uint8_t to, float t) {
  const float v = std::round(static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * t);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

float pw(float v, float e) { return std::pow(std::fabs(v), e); }

bool shape_hit(QrShape shape, float dx, float dy) {
  switch (shape) {
    case QrShape::rounded: return pw(dx, 2.8f) + pw(dy, 2.8f) <= 1.0f;
    case QrShape::circle: return pw(dx, 2.0f) + pw(dy, 2.0f) <= 1.0f;
    case QrShape::dots: return pw(dx, 2.0f) + pw(dy, 2.0f) <= 0.5184f;
    case QrShape::diamond: return std::fabs(dx) + std::fabs(dy) <= 1.05f;
    case QrShape::squircle: return pw(dx, 4.0f) + pw(dy, 4.0f) <= 1.0f;
    case QrShape::square: return true;
  }
  return true;
}

// A finder pattern is drawn as three whole, concentric shapes of the corner style: the 7-module
// outline, the 5-module light ring inside it and the 3-module eye. Shapes that are scaled copies
// of each other about one centre keep the 1:1:3:1:1 runs that scanners look for on every line
// through the centre, however the style bends the outline. A pixel lies inside the shape of
// scale k when both of its terms below are at most 1 and their sum at most finder_limit.
constexpr float FINDER_SCALES[3] = {1.0f, 5.0f / 7.0f, 3.0f / 7.0f};

// The term of one coordinate, u being the offset from the finder's centre in units of half its
// side (3.5 modules). The exponents and the diamond's cut are the forms that zbar, ZXing and
// OpenCV's two detectors read most often after a phone photo of the print: a true circle or
// diamond gives zbar no straight edges to fit its grid to and OpenCV no square outline to find;
// rounded at 2.8 lost zbar 4 of 108 codes, circle at 2.4 lost it 13 and diamond cut at 1.3 lost
// it 11 and OpenCV 57. Printed at page density and photographed turned by up to 45 degrees, zbar
// read 66 % of rounded corners at 4.5 and 88 % at 6, 36 % of circle corners at 3.2, 45 % at 3.6
// and 60 % at 4 (still rounder than rounded), and 32 % of diamonds cut at 1.5, 42 % at 1.58 and
// 63 % at 1.65; ZXing and WeChat's detector read 88 to 95 % of each. Drawn module by module, as
// separate shapes, the corners lost even the clean shots to zbar and ZXing: gaps between round
// modules break the runs.
void finder_terms(CornerStyle style, float u, float out[3]) {
  for (int i = 0; i < 3; ++i) {
    const float t = std::fabs(u) / FINDER_SCALES[i];
    out[i] = style == CornerStyle::rounded ? pw(t, 6.0f) : style == CornerStyle::circle ? pw(t, 4.0f) : t;
  }
}

float finder_limit(CornerStyle style) { return style == CornerStyle::diamond ? 1.65f : 1.0f; }

bool finder_hit(const float* col, const float* row, float limit) {
  auto inside = [&](int i) { return col[i] <= 1.0f && row[i] <= 1.0f && col[i] + row[i] <= limit; };
  return (inside(0) && !inside(1)) || inside(2);
}

// Which pixels of an s x s cell a dark module covers; s >= 1.
std::vector<std::uint8_t> cell_mask(QrShape shape, std::uint32_t s) {
  std::vector<std::uint8_t> mask(std::size_t{s} * s, 1);
  if (s == 1 || shape == QrShape::square) return mask;
  const float h = static_cast<float>(s) * 0.5f;
  for (std::uint32_t j = 0; j < s; ++j)
    for (std::uint32_t i = 0; i < s; ++i) {
      const float dx = (static_cast<float>(i) + 0.5f - h) / h;
      const float dy = (static_cast<float>(j) + 0.5f - h) / h;
      mask[std::size_t{j} * s + i] = shape_hit(shape, dx, dy) ? 1 : 0;
    }
  return mask;
}

qrcodegen::QrCode::Ecc to_ecc(EccLevel level) {
  switch (level) {
    case EccLevel::L: return qrcodegen::QrCode::Ecc::LOW;
    case EccLevel::Q: return qrcodegen::QrCode::Ecc::QUARTILE;
    case EccLevel::H: return qrcodegen::QrCode::Ecc::HIGH;
    case EccLevel::M: return qrcodegen::QrCode::Ecc::MEDIUM;
  }
  return qrcodegen::QrCode::Ecc::MEDIUM;
}

// Draws the symbol at its final size. The result equals drawing the (n + 8) s square canvas and
// then taking, for every target pixel, the canvas pixel under its centre (the nearest-neighbour
// reduction), but only the sampled canvas pixels are ever computed, and a row whose sampled
// canvas row has the same content as the previous one is copied.
// channels 3, or 4 with the see-through alpha applied (`alpha` for pixels of the background colour).
// Every pixel of `img` is written, so a reused buffer needs no clearing.
void draw_symbol(const qrcodegen::QrCode& qr, std::uint32_t s, std::uint32_t size, QrShape shape,
                 CornerStyle corner, const records::QRCodeOptions& o, std::uint8_t channels, std::uint8_t alpha,
                 image::Image& img) {
  const int n = qr.getSize();
  const std::uint64_t big_n = std::uint64_t(n + 8) * s;
  img.width = img.height = size;
  img.channels = channels;
  img.pixels.resize(std::size_t{size} * size * channels);
  if (size == 0) return;

  // Canvas coordinate under each target pixel centre (identity when N == size).
  std::vector<std::uint32_t> src(size);
  for (std::uint64_t x = 0; x < size; ++x)
    src[x] = big_n == size ? static_cast<std::uint32_t>(x)
                           : static_cast<std::uint32_t>(((2 * x + 1) * big_n) / (2 * std::uint64_t{size}));

  std::vector<std::uint8_t> dark(std::size_t(n) * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) dark[std::size_t(y) * n + x] = qr.getModule(x, y) ? 1 : 0;
  auto is_finder = [n](int mx, int my) {
    return (mx < 7 && my < 7) || (mx >= n - 7 && my < 7) || (mx < 7 && my >= n - 7);
  };
  const std::vector<std::uint8_t> module_mask = cell_mask(shape, s ? s : 1);
  const bool flat_cells = s <= 1 || (shape == QrShape::square && corner == CornerStyle::square);
  // Square finders are whole cells; at one pixel per module every style is.
  const bool shaped_finders = s >= 2 && corner != CornerStyle::square;
  // Finder column (0 to 2 for left, right; -1 elsewhere) and its centre-relative coordinate.
  const float half_side = 3.5f * static_cast<float>(s);
  auto finder_coord = [&](std::uint32_t canvas, int finder_module) {
    const float centre = static_cast<float>((finder_module + 4) * static_cast<int>(s)) + half_side;
    return (static_cast<float>(canvas) + 0.5f - centre) / half_side;
  };
  std::vector<float> col_terms(shaped_finders ? std::size_t{size} * 3 : 0);
  const float limit = finder_limit(corner);

  // Per target column: module column (-1 in the quiet zone) and position inside the cell.
  std::vector<int> col_module(size);
  std::vector<std::uint32_t> col_i(size);
  for (std::uint32_t x = 0; x < size; ++x) {
    const std::uint32_t cx = src[x];
    const std::int64_t m = s ? std::int64_t{cx / s} - 4 : -1;
    col_module[x] = (m >= 0 && m < n) ? static_cast<int>(m) : -1;
    col_i[x] = s ? cx % s : 0;
    if (shaped_finders && col_module[x] >= 0)
      finder_terms(corner, finder_coord(cx, col_module[x] < 7 ? 0 : n - 7), &col_terms[std::size_t{x} * 3]);
  }

  // Gradient colour by canvas coordinate: x for horizontal, y for vertical, x + y for diagonal.
  std::vector<std::uint8_t> ramp;
  GradientDirection dir = GradientDirection::horizontal;
  if (o.foreground_gradient) {
    const auto& g = *o.foreground_gradient;
    dir = g.direction;
    const auto side = static_cast<std::uint32_t>(big_n);
    const std::size_t len = dir == GradientDirection::diagonal ? 2 * std::size_t{side} : side;
    ramp.resize(len * 3);
    for (std::size_t k = 0; k < len; ++k) {
      std::uint32_t x = 0, y = 0;
      if (dir == GradientDirection::horizontal) x = static_cast<std::uint32_t>(k);
      else if (dir == GradientDirection::vertical) y = static_cast<std::uint32_t>(k);
      else {
        x = static_cast<std::uint32_t>(std::min<std::size_t>(k, side ? side - 1 : 0));
        y = static_cast<std::uint32_t>(k - x);
      }
      const RgbColor c = gradient_color_at(g.start_color, g.end_color, dir, side, side, x, y);
      ramp[k * 3] = c.r;
      ramp[k * 3 + 1] = c.g;
      ramp[k * 3 + 2] = c.b;
    }
  }
  const bool row_dependent_colour = !ramp.empty() && dir != GradientDirection::horizontal;
  const std::uint8_t fg[3] = {o.foreground_color.r, o.foreground_color.g, o.foreground_color.b};
  const std::uint8_t bg[3] = {o.background_color.r, o.background_color.g, o.background_color.b};
  const std::size_t row_bytes = std::size_t{size} * channels;

  auto put = [&](std::uint8_t* p, const std::uint8_t* c) {
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
    if (channels == 4) p[3] = (c[0] == bg[0] && c[1] == bg[1] && c[2] == bg[2]) ? alpha : 255;
  };

  std::int64_t last_key = -1;
  for (std::uint32_t y = 0; y < size; ++y) {
    const std::uint32_t cy = src[y];
    const std::int64_t m = s ? std::int64_t{cy / s} - 4 : -1;
    const int my = (m >= 0 && m < n) ? static_cast<int>(m) : -1;
    const std::uint32_t j = s ? cy % s : 0;
    // Rows with the same key have the same pixels.
    const std::int64_t key = row_dependent_colour ? std::int64_t{cy}
                             : my < 0             ? -2
                             : flat_cells         ? std::int64_t{my} * 65536
                                                  : std::int64_t{my} * 65536 + j + 1;
    std::uint8_t* row = img.pixels.data() + std::size_t{y} * row_bytes;
    if (y > 0 && key == last_key) {
      std::memcpy(row, row - row_bytes, row_bytes);
      continue;
    }
    last_key = key;
    float row_terms[3] = {0, 0, 0};
    if (shaped_finders && my >= 0) finder_terms(corner, finder_coord(cy, my < 7 ? 0 : n - 7), row_terms);
    for (std::uint32_t x = 0; x < size; ++x) {
      std::uint8_t* p = row + std::size_t{x} * channels;
      const int mx = col_module[x];
      bool on = false;
      if (my >= 0 && mx >= 0) {
        if (shaped_finders && is_finder(mx, my)) on = finder_hit(&col_terms[std::size_t{x} * 3], row_terms, limit);
        else if (dark[std::size_t(my) * n + mx]) {
          const bool finder = is_finder(mx, my);
          on = s <= 1 || finder || module_mask[std::size_t{j} * s + col_i[x]];
        }
      }
      if (!on) {
        put(p, bg);
        continue;
      }
      if (ramp.empty()) {
        put(p, fg);
      } else {
        const std::size_t cx = src[x];
        const std::size_t k = dir == GradientDirection::horizontal ? cx : dir == GradientDirection::vertical ? cy : cx + cy;
        put(p, &ramp[k * 3]);
      }
    }
  }
}

// Largest canvas a thread keeps for its next render: a 1000 px RGBA page code.
constexpr std::size_t KEPT_CANVAS_BYTES = 4'000'000;

// The share of its codewords a level is rated to restore.
float rated_share(EccLevel level) {
  switch (level) {
    case EccLevel::L: return 0.07f;
    case EccLevel::M: return 0.15f;
    case EccLevel::Q: return 0.25f;
    case EccLevel::H: return 0.30f;
  }
  return 0.15f;
}

// Which module of a side-n symbol each pixel of the size x size image shows, as the final
// nearest-neighbour reduction samples the canvas; modules count from the symbol's top-left
// corner, the quiet zone's being negative. Grows with the pixel.
class PixelModules {
 public:
  PixelModules(int n, std::uint32_t size)
      : size_(size), s_(std::max<std::uint32_t>(1, module_size_px(static_cast<std::uint32_t>(n), size))),
        big_n_(std::uint64_t(n + 8) * s_) {}

  int operator()(std::uint32_t px) const {
    const std::uint64_t c = big_n_ == size_ ? px : ((2 * std::uint64_t{px} + 1) * big_n_) / (2 * std::uint64_t{size_});
    return static_cast<int>(c / s_) - 4;
  }

  // The modules the pixels of `box` show, corners included; `box` must not be empty.
  ModuleBox under(const LogoBox& box) const {
    return {(*this)(box.x), (*this)(box.y), (*this)(box.x + box.width - 1), (*this)(box.y + box.height - 1)};
  }

 private:
  std::uint32_t size_;
  std::uint32_t s_;
  std::uint64_t big_n_;
};

// Ratio steps by which a logo that no symbol can carry is drawn smaller.
constexpr float LOGO_SHRINK_STEP = 0.01f;
// Light modules kept between the logo and the alignment pattern nearest the bottom-right corner:
// decoders find the pattern by the runs of its rings, and a logo against its outer ring
// lengthens the last run.
constexpr int PATTERN_MARGIN = 1;

// The function patterns a centred logo must leave visible on a version-v symbol: the finders with
// their separators and format modules, the timing rows and the version blocks (all kept out by a
// border of 9 modules), and the alignment pattern nearest the bottom-right corner with its margin,
// which decoders use to correct the perspective of a photo. The patterns inside the symbol may lie
// under the logo: zbar, ZXing and WeChat's detector place their grid from the finders and that
// corner pattern, and read codes whose inner patterns are covered as well as others.
class PatternMap {
 public:
  explicit PatternMap(int v) : n_(17 + 4 * v) {
    const std::vector<int> al = alignment_centres(v);
    if (al.empty()) return;
    const int c = al.back(), r = 2 + PATTERN_MARGIN;
    corner_ = ModuleBox{c - r, c - r, c + r, c + r};
    const auto last = al.size() - 1;
    for (std::size_t i = 1; i < last; ++i)
      for (std::size_t j = 1; j < last; ++j) inner_.push_back({al[i] - r, al[j] - r, al[i] + r, al[j] + r});
  }

  // Whether the box reaches an alignment pattern inside the symbol (or its margin).
  bool covers_inner(const ModuleBox& b) const {
    for (const ModuleBox& p : inner_)
      if (b.x0 <= p.x1 && b.x1 >= p.x0 && b.y0 <= p.y1 && b.y1 >= p.y0) return true;
    return false;
  }

  bool clear(const ModuleBox& b) const {
    if (std::min(b.x0, b.y0) <= 8 || std::max(b.x1, b.y1) >= n_ - 9) return false;
    if (corner_ && b.x0 <= corner_->x1 && b.x1 >= corner_->x0 && b.y0 <= corner_->y1 && b.y1 >= corner_->y0)
      return false;
    return true;
  }

 private:
  int n_;
  std::optional<ModuleBox> corner_;
  std::vector<ModuleBox> inner_;
};

// Codewords per block that a logo over the middle alignment pattern leaves to the scan beyond
// what others do.
constexpr int PATTERN_SPARE = 1;
// The first version with an alignment pattern in the middle.
constexpr int FIRST_MIDDLE_PATTERN = 7;
// Versions a symbol with a middle pattern may grow by for its logo.
constexpr int MIDDLE_GROWTH = 2;

// Whether a version-v symbol at `level` restores what a logo over the modules of `b` hides.
// The codewords it touches are all taken as wrong, and two bounds must hold:
// - their estimated number stays within the share of codewords the level is rated to restore
//   (a codeword is a 2 x 4 block of modules, so a w x h box touches about w h / 8 inside it and one
//   more per 2 modules of its upper and lower edges and per 4 of its sides);
// - counted exactly, no block holds more of them than a share of what it corrects: three
//   quarters, or one quarter for modules under 4 px (dots under 4.5 px).
// Both bounds were set against zbar and ZXing over data lengths, sizes, levels, module shapes
// and corner styles (tests/qr/logo_sweep_test.cpp).
bool repairable(int v, EccLevel level, LogoClass cls, std::uint32_t size, const ModuleBox& b, bool over_pattern) {
  const int n = 17 + 4 * v;
  const float w = static_cast<float>(b.x1 - b.x0 + 1), h = static_cast<float>(b.y1 - b.y0 + 1);
  const float touched = w * h / 8.0f + w + h / 2.0f;
  if (touched > rated_share(level) * static_cast<float>(raw_codewords(v))) return false;
  // A dot covers about 41 % of its cell: a sampling grid a little off beside the logo's edge
  // misses the dots there where it would still hit squares. The ring of modules around the box
  // counts as hidden (without it the sweep loses six codes of dots).
  const int ring = cls == LogoClass::dots ? 1 : 0;
  // Below 4 px a module, nearest-neighbour scaling leaves cells of 3 px beside cells of 4 (or 2
  // beside 3), and dots of a pixel or two: the scan itself then misreads modules all over the
  // symbol, and the logo may take only a quarter of what a block corrects. Dots, drawn 2 px wide
  // in a 4 px cell, reach that point sooner.
  const float small_px = cls == LogoClass::dots ? 4.5f : 4.0f;
  const bool small = static_cast<float>(size) < small_px * static_cast<float>(n + 8);
  const ModuleBox hidden{b.x0 - ring, b.y0 - ring, b.x1 + ring, b.y1 + ring};
  if (!over_pattern) return box_within_correction(v, level, hidden, small ? 1 : 3);
  // Without the middle alignment pattern zbar places its grid from the finders and the corner
  // pattern alone, a little off over the middle: in the sweep it lost codes of fine modules, and
  // codes whose logo took three quarters of a block's correction. Such a logo leaves one more
  // codeword per block to the scan, and none of the little that fine modules may give up.
  if (small) return false;
  return most_hidden_in_a_block(v, level, hidden) + PATTERN_SPARE <= correctable_per_block(v, level) * 3 / 4;
}

// How large the centred logo is drawn, and on which symbol.
struct LogoFit {
  int version = 0;
  EccLevel level = EccLevel::M;
  float ratio = 0;
  LogoLimit limit = LogoLimit::none;
};

// A symbol the data fits in.
struct Candidate {
  int version;
  EccLevel level;
};

// The logo rule. The logo is drawn whole and centred, over data modules and inner alignment
// patterns only: the finders, timing rows, format and version modules and the corner alignment
// pattern stay visible, and the symbol's error correction restores what it hides with the margin
// the decoders need. Among the symbols the data fits in, from the smallest (fewest modules, then
// the lowest level from the chosen one up) to the largest whose modules stay 5 px wide (dots 7),
// it takes the one that carries the logo largest, up to the asked ratio; the smallest on equal
// ratios. A logo no symbol carries even at MIN_LOGO_SIZE_RATIO is drawn at that ratio on the
// plain symbol.
LogoFit fit_logo(std::span<const std::uint8_t> data, EccLevel level, LogoClass cls, int plain_version,
                 std::uint32_t size, const image::Image& logo, float asked) {
  int last = plain_version;
  const int min_px = cls == LogoClass::dots ? 7 : 5;
  while (last < 40 && min_px * (17 + 4 * (last + 1) + 8) <= static_cast<int>(size)) ++last;
  // A centred logo covers the middle alignment pattern of every symbol from version 7 on, which
  // zbar needs on some codes: the symbol grows that far only when the data needs it anyway.
  // Where the data needs one, larger symbols add finer modules more than room for the logo.
  last = std::min(last, plain_version < FIRST_MIDDLE_PATTERN ? FIRST_MIDDLE_PATTERN - 1 : plain_version + MIDDLE_GROWTH);
  std::vector<Candidate> candidates;
  std::vector<qrcodegen::QrSegment> segs;
  int segs_class = -1;
  for (int v = plain_version; v <= last; ++v) {
    const int cls_of_v = v <= 9 ? 0 : v <= 26 ? 1 : 2;
    if (cls_of_v != segs_class) {
      segs = make_shortest_segments(data, v);
      segs_class = cls_of_v;
    }
    const int bits = qrcodegen::QrSegment::getTotalBits(segs, v);
    for (int l = static_cast<int>(level); l <= static_cast<int>(EccLevel::H); ++l)
      if (bits >= 0 && bits <= data_codewords(v, static_cast<EccLevel>(l)) * 8)
        candidates.push_back({v, static_cast<EccLevel>(l)});
  }
  // Ratios from the asked one (k = 0) down to the floor (k = count - 1), in whole steps.
  const float floor_ratio = std::min(asked, MIN_LOGO_SIZE_RATIO);
  const int count =
      std::max(0, static_cast<int>(std::floor((asked - floor_ratio) / LOGO_SHRINK_STEP + 1e-3f))) + 1;
  auto ratio_at = [&](int k) { return k == 0 ? asked : asked - static_cast<float>(k) * LOGO_SHRINK_STEP; };

  std::optional<LogoFit> best;
  int best_k = count;  // ratio steps below the asked ratio of the best fit so far
  for (const Candidate& c : candidates) {
    const PatternMap patterns(c.version);
    const PixelModules modules(17 + 4 * c.version, size);
    // A smaller box hides a subset of what a larger one hides, so the ratios that fit are those
    // from some step on: found by halving, among the steps that beat the best so far.
    auto check = [&](int k) {
      const LogoBox box = logo_box(size, size, logo, ratio_at(k));
      if (box.width == 0 || box.height == 0) return std::pair{true, true};
      const ModuleBox mb = modules.under(box);
      const bool clear = patterns.clear(mb);
      return std::pair{clear, clear && repairable(c.version, c.level, cls, size, mb, patterns.covers_inner(mb))};
    };
    int lo = 0, hi = best_k;  // the first fitting step lies in [lo, hi); hi when none
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (check(mid).second) hi = mid;
      else lo = mid + 1;
    }
    if (hi >= best_k) continue;
    LogoFit fit{c.version, c.level, ratio_at(hi), LogoLimit::none};
    if (hi > 0) fit.limit = check(hi - 1).first ? LogoLimit::repair : LogoLimit::patterns;
    best = fit;
    best_k = hi;
    if (best_k == 0) break;
  }
  if (best) return *best;
  LogoFit floor{plain_version, level, floor_ratio, LogoLimit::repair};
  const LogoBox box = logo_box(size, size, logo, floor_ratio);
  if (box.width > 0 && box.height > 0 && !PatternMap(plain_version).clear(PixelModules(17 + 4 * plain_version, size).under(box)))
    floor.limit = LogoLimit::patterns;
  return floor;
}

const char* limit_name(LogoLimit limit) {
  switch (limit) {
    case LogoLimit::none: return "none";
    case LogoLimit::repair: return "repair";
    case LogoLimit::patterns: return "patterns";
  }
  return "none";
}

// What the symbol and the logo's drawn size follow from.
struct SymbolKey {
  std::string data;
  EccLevel level;
  std::uint32_t size;
  std::uint32_t logo_width, logo_height;
  float logo_ratio;  // -1 without a logo
  LogoClass logo_class;
  bool operator==(const SymbolKey&) const = default;
};

struct KeptSymbol {
  SymbolKey key;
  qrcodegen::QrCode symbol;
  float drawn_ratio;
  LogoFit fit;
};

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Adds a tEXt chunk before the PNG's closing IEND chunk (the last 12 bytes).
void add_png_text(std::vector<std::uint8_t>& png, std::string_view keyword, std::string_view text) {
  if (png.size() < 12) return;
  const std::size_t length = keyword.size() + 1 + text.size();
  std::vector<std::uint8_t> chunk(12 + length, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) chunk[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  };
  put32(0, static_cast<std::uint32_t>(length));
  const char type[] = "tEXt";
  for (std::size_t k = 0; k < 4; ++k) chunk[4 + k] = static_cast<std::uint8_t>(type[k]);
  for (std::size_t k = 0; k < keyword.size(); ++k) chunk[8 + k] = static_cast<std::uint8_t>(keyword[k]);
  for (std::size_t k = 0; k < text.size(); ++k) chunk[8 + keyword.size() + 1 + k] = static_cast<std::uint8_t>(text[k]);
  put32(8 + length, crc32(std::span<const std::uint8_t>(chunk).subspan(4, 4 + length)));
  png.insert(png.end() - 12, chunk.begin(), chunk.end());
}

}  // namespace

std::uint32_t module_size_px(std::uint32_t n, std::uint32_t size) {
  return to_u32(std::ceil(static_cast<float>(size) / static_cast<float>(n + 8)));
}

EccLevel parse_level(std::string_view text) {
  if (text == "L") return EccLevel::L;
  if (text == "Q") return EccLevel::Q;
  if (text == "H") return EccLevel::H;
  return EccLevel::M;
}

QrShape parse_shape(std::string_view text) {
  const std::string s = ascii_lower(text);
  if (s == "rounded") return QrShape::rounded;
  if (s == "circle" || s == "circles") return QrShape::circle;
  if (s == "dots") return QrShape::dots;
  if (s == "diamond") return QrShape::diamond;
  if (s == "squircle") return QrShape::squircle;
  return QrShape::square;
}

CornerStyle parse_corner_style(const std::optional<std::string>& text) {
  if (!text) return CornerStyle::square;
  const std::string s = ascii_lower(*text);
  if (s == "rounded") return CornerStyle::rounded;
  if (s == "diamond") return CornerStyle::diamond;
  if (s == "circle") return CornerStyle::circle;
  return CornerStyle::square;
}

RgbColor gradient_color_at(RgbColor start, RgbColor end, GradientDirection direction, std::uint32_t width,
                           std::uint32_t height, std::uint32_t x, std::uint32_t y) {
  float t = 0.0f;
  switch (direction) {
    case GradientDirection::horizontal:
      if (width >= 2) t = static_cast<float>(x) / static_cast<float>(width - 1);
      break;
    case GradientDirection::vertical:
      if (height >= 2) t = static_cast<float>(y) / static_cast<float>(height - 1);
      break;
    case GradientDirection::diagonal: {
      const std::uint64_t d = (width ? width - 1ull : 0) + (height ? height - 1ull : 0);
      if (d > 0) t = static_cast<float>(std::uint64_t{x} + y) / static_cast<float>(d);
      break;
    }
  }
  t = std::min(t, 1.0f);
  return {channel_at(start.r, end.r, t), channel_at(start.g, end.g, t), channel_at(start.b, end.b, t)};
}

namespace {

// The symbol a thread drew last, and the logo as decoded for the call.
struct Choice {
  const KeptSymbol* symbol = nullptr;
  std::optional<PreparedLogo> logo;
};

// The logo's checks and decoding, then the symbol and the ratio the logo is drawn at. A preview is
// drawn again for every change of colour, with the same text and logo: the thread keeps its last
// symbol, whose choice (the mask search above all) costs more than the drawing.
Result<Choice> choose_symbol(const records::QRCodeOptions& o, EccLevel level, QrShape shape) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(o.data.data()), o.data.size());
  thread_local std::optional<KeptSymbol> kept_symbol;
  const bool has_logo = o.logo_data && !o.logo_data->empty();
  // With a logo the symbol is chosen again below; only its version is wanted here.
  const int plain_mask = has_logo ? 0 : -1;
  std::optional<qrcodegen::QrCode> plain;
  if (!kept_symbol || kept_symbol->key.data != o.data || kept_symbol->key.level != level) {
    auto encoded = encode_shortest(bytes, to_ecc(level), plain_mask);
    if (!encoded) return fail("Failed to generate QR code: " + encoded.error().message);
    plain = std::move(*encoded);
  }

  Choice out;
  if (has_logo) {
    auto prepared = prepare_logo(*o.logo_data, o.logo_size_ratio, level);
    if (!prepared) return tl::unexpected(prepared.error());
    out.logo = std::move(*prepared);
  }
  const auto& logo = out.logo;
  SymbolKey key{o.data, level, o.size, 0, 0, -1.0f, logo_class(QrShape::square)};
  if (logo && logo->image) {
    key.logo_width = logo->image->width;
    key.logo_height = logo->image->height;
    key.logo_ratio = logo->ratio_used;
    key.logo_class = logo_class(shape);
  }
  if (!kept_symbol || !(kept_symbol->key == key)) {
    if (!plain) plain = std::move(*encode_shortest(bytes, to_ecc(level), plain_mask));  // it fitted before
    KeptSymbol chosen{key, std::move(*plain), logo ? logo->ratio_used : 0.0f, {}};
    if (logo && logo->image) {
      chosen.fit = fit_logo(bytes, level, key.logo_class, chosen.symbol.getVersion(), o.size, *logo->image,
                            logo->ratio_used);
      chosen.drawn_ratio = chosen.fit.ratio;
      const auto segs = make_shortest_segments(bytes, chosen.fit.version);
      chosen.symbol = with_lowest_penalty_mask([&](int mask) {
        return qrcodegen::QrCode::encodeSegments(segs, to_ecc(chosen.fit.level), chosen.fit.version,
                                                 chosen.fit.version, mask, false);
      });
    } else if (has_logo) {
      chosen.symbol = std::move(*encode_shortest(bytes, to_ecc(level)));
    }
    kept_symbol = std::move(chosen);
  }
  out.symbol = &*kept_symbol;
  return out;
}

}  // namespace

Result<SymbolChoice> symbol_choice(const records::QRCodeOptions& o) {
  if (blank(o.data)) return fail("QR code data cannot be empty");
  auto choice = choose_symbol(o, parse_level(o.error_correction), parse_shape(o.shape));
  if (!choice) return tl::unexpected(choice.error());
  const qrcodegen::QrCode& qr = choice->symbol->symbol;
  const auto level = static_cast<EccLevel>(static_cast<int>(qr.getErrorCorrectionLevel()));
  SymbolChoice out;
  out.version = qr.getVersion();
  out.level = level;
  if (choice->logo && choice->logo->image) {
    const LogoFit& fit = choice->symbol->fit;
    out.logo_ratio_drawn = fit.ratio;
    out.logo_limit = fit.limit;
    const LogoBox b = logo_box(o.size, o.size, *choice->logo->image, fit.ratio);
    out.logo_box = {b.x, b.y, b.width, b.height};
  }
  return out;
}

namespace {

// The symbol drawn at `side` pixels (module size s) with the logo over it, into `img`. `side` is
// the preview's size, or (n + 8) s for the page.
struct Drawn {
  const KeptSymbol* symbol = nullptr;
  std::optional<PreparedLogo> logo;
  EccLevel level = EccLevel::M;
  bool see_through = false;
  std::uint8_t alpha = 255;
};

Result<Drawn> draw(const records::QRCodeOptions& o, bool draw_logo, bool page, image::Image& img) {
  if (blank(o.data)) return fail("QR code data cannot be empty");
  // A size that no page needs could ask for a canvas of terabytes.
  if (o.size > MAX_QR_SIZE)
    return fail(fmt::format("QR code size {} exceeds the maximum of {} pixels", o.size, MAX_QR_SIZE));
  const EccLevel level = parse_level(o.error_correction);
  log_logo_advice(level, o.logo_data.has_value());
  const QrShape shape = parse_shape(o.shape);
  auto choice = choose_symbol(o, level, shape);
  if (!choice) return tl::unexpected(choice.error());
  Drawn d{choice->symbol, std::move(choice->logo), level};
  const qrcodegen::QrCode* qr = &d.symbol->symbol;
  const float drawn_ratio = d.symbol->drawn_ratio;

  const auto n = static_cast<std::uint32_t>(qr->getSize());
  std::uint32_t s = module_size_px(n, o.size);
  std::uint32_t side = o.size;
  if (page) {
    s = page_module_px(n, o.size);
    side = (n + 8) * s;
  }
  const std::uint8_t t = o.transparency.value_or(0);
  // The page prints the background colour opaque.
  d.see_through = !page && o.transparency && t != 0;
  d.alpha = t >= 100 ? 0 : static_cast<std::uint8_t>((100.0f - static_cast<float>(t)) / 100.0f * 255.0f);
  // The see-through alpha is set while drawing; the logo then recolours its box, whose alpha is
  // derived again from the colours it left.
  const std::uint8_t channels = d.see_through ? 4 : 3;
  const CornerStyle corner = parse_corner_style(o.corner_style);
  draw_symbol(*qr, s, side, shape, corner, o, channels, d.alpha, img);

  if (d.logo && d.logo->image && draw_logo) {
    const LogoBox b = blend_logo(img, *d.logo->image, drawn_ratio);
    if (d.see_through) {
      const std::uint8_t bg[3] = {o.background_color.r, o.background_color.g, o.background_color.b};
      for (std::uint32_t y = b.y; y < b.y + b.height; ++y)
        for (std::uint32_t x = b.x; x < b.x + b.width; ++x) {
          std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
          p[3] = (p[0] == bg[0] && p[1] == bg[1] && p[2] == bg[2]) ? d.alpha : 255;
        }
    }
  }
  return d;
}

}  // namespace

std::uint32_t page_module_px(std::uint32_t n, std::uint32_t size) {
  const std::uint32_t preview = std::max<std::uint32_t>(1, module_size_px(n, size));
  const std::uint64_t fine = (std::uint64_t{PAGE_DENSITY} * size + n + 7) / (n + 8);
  const std::uint64_t most = std::max<std::uint64_t>(1, MAX_PAGE_QR_SIDE / (n + 8));
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(preview, std::min(fine, most)));
}

Result<image::Image> render_qr_for_page(const records::QRCodeOptions& o, bool draw_logo) {
  image::Image img;
  auto drawn = draw(o, draw_logo, true, img);
  if (!drawn) return tl::unexpected(drawn.error());
  return img;
}

Result<QrImage> generate_qr_image(const records::QRCodeOptions& o, bool draw_logo) {
  // Canvases of preview size are kept by the thread: fresh pages cost more than the drawing.
  thread_local image::Image kept;
  image::Image img = std::move(kept);
  auto drawn = draw(o, draw_logo, false, img);
  if (!drawn) {
    kept = std::move(img);
    return tl::unexpected(drawn.error());
  }
  const auto& logo = drawn->logo;
  const qrcodegen::QrCode* qr = &drawn->symbol->symbol;
  const float drawn_ratio = drawn->symbol->drawn_ratio;
  QrImage result;
  result.logo_ratio_used = logo_cap(drawn->level);
  if (logo) {
    result.logo_ratio_used = logo->ratio_used;
    result.logo_applied = logo->image && draw_logo;
  }

  auto png = image::encode_png(img);
  if (img.pixels.capacity() <= KEPT_CANVAS_BYTES) kept = std::move(img);
  if (!png) return fail("Failed to encode QR code image: " + png.error().message);
  result.png = std::move(*png);
  // What the logo rule chose, for the editor to tell the user: the ratio drawn, the symbol's
  // version and level, and what kept the logo smaller than asked.
  if (logo && logo->image) {
    const LogoFit& fit = drawn->symbol->fit;
    add_png_text(result.png, LOGO_FIT_KEYWORD,
                 fmt::format("drawn={:.2f};version={};level={};limit={}", drawn_ratio, qr->getVersion(),
                             "LMQH"[static_cast<int>(qr->getErrorCorrectionLevel())], limit_name(fit.limit)));
  }
  return result;
}

}  // namespace pagemint::qr
