// Resamplers of our own: nearest neighbour and separable Lanczos3.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "image/decoders.hpp"
#include "image/image.hpp"

namespace pagemint::image {

Image resize_nearest(const Image& image, std::uint32_t new_width, std::uint32_t new_height) {
  const std::size_t ch = image.channels;
  Image out{new_width, new_height, image.channels, {}};
  out.pixels.assign(std::size_t{new_width} * new_height * ch, 0);
  // The output is allocated and zero-filled before this check, so an empty source or target still
  // gives a buffer of the requested size, all zeros.
  if (image.width == 0 || image.height == 0 || new_width == 0 || new_height == 0) return out;
  std::vector<std::uint32_t> src_x(new_width);
  // Each target column maps its centre to the source, floor((2x+1)·W / 2·new_width), in 64-bit so
  // the product cannot overflow; e.g. W=4, new_width=3 picks columns 0, 2 and 3.
  for (std::uint64_t x = 0; x < new_width; ++x)
    src_x[x] = static_cast<std::uint32_t>(((2 * x + 1) * image.width) / (2 * std::uint64_t{new_width}));
  const std::size_t src_stride = std::size_t{image.width} * ch;
  const std::size_t dst_stride = std::size_t{new_width} * ch;
  for (std::uint64_t y = 0; y < new_height; ++y) {
    const auto sy = static_cast<std::size_t>(((2 * y + 1) * image.height) / (2 * std::uint64_t{new_height}));
    const std::uint8_t* srow = image.pixels.data() + sy * src_stride;
    std::uint8_t* drow = out.pixels.data() + y * dst_stride;
    // The previous row's source index is computed the same way; when enlarging, consecutive target
    // rows often share a source row, and the finished row above is copied instead of being
    // gathered again.
    if (y > 0 && sy == static_cast<std::size_t>(((2 * y - 1) * image.height) / (2 * std::uint64_t{new_height}))) {
      std::copy_n(drow - dst_stride, dst_stride, drow);  // same source row as the one above
      continue;
    }
    for (std::uint32_t x = 0; x < new_width; ++x)
      for (std::size_t c = 0; c < ch; ++c) drow[x * ch + c] = srow[src_x[x] * ch + c];
  }
  return out;
}

namespace {

float lanczos3(float x) {
  x = std::fabs(x);
  // At zero the formula below is 0/0, and the kernel's value there is 1.
  if (x < 1e-6f) return 1.0f;
  if (x >= 3.0f) return 0.0f;
  const float px = std::numbers::pi_v<float> * x;
  // This is sinc(x)·sinc(x/3) written out: sin(πx)/(πx) · sin(πx/3)/(πx/3) =
  // 3·sin(πx)·sin(πx/3)/(πx)².
  return 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
}

// For each target position, the first source index and normalised weights of its taps.
struct Taps {
  std::vector<std::uint32_t> start;
  // The number of taps for each target position; edge positions have fewer because the window is
  // cut at the source bounds.
  std::vector<std::uint32_t> count;
  // The index in `weights` where each position's run of `count` weights begins, since all
  // positions share one flat array.
  std::vector<std::uint32_t> offset;
  std::vector<float> weights;
};

// `extent`: how many source pixels the dst pixels span (src, or less when the last source pixel
// stands for a cut-short block).
Taps make_taps(std::uint32_t src, std::uint32_t dst, double extent) {
  Taps t;
  t.start.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  const double scale = extent / dst;
  // When shrinking, the kernel is stretched by the scale so it averages over every source pixel a
  // target pixel covers; when enlarging, it keeps its natural width of 3.
  const double widen = std::max(1.0, scale);
  const double support = 3.0 * widen;
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    // The window is clipped to [0, src); e.g. src=10, dst=5, extent=10 gives scale 2, support 6,
    // and for i=0 a centre of 1 and taps 0 to 6.
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
    const auto hi = static_cast<std::int64_t>(std::min<double>(src, std::ceil(centre + support)));
    t.start[i] = static_cast<std::uint32_t>(lo);
    t.offset[i] = static_cast<std::uint32_t>(t.weights.size());
    float sum = 0;
    for (std::int64_t j = lo; j < hi; ++j) {
      // Source pixel j is weighed at its centre, j+0.5, in kernel units.
      const float w = lanczos3(static_cast<float>((j + 0.5 - centre) / widen));
      t.weights.push_back(w);
      sum += w;
    }
    t.count[i] = static_cast<std::uint32_t>(hi - lo);
    // Normalising makes the weights sum to 1, so flat regions keep their value even where the
    // window was clipped; a zero sum leaves the weights as they are.
    if (sum != 0)
      for (std::uint32_t k = 0; k < t.count[i]; ++k) t.weights[t.offset[i] + k] /= sum;
  }
  return t;
}

std::uint8_t to_byte(float v) {
  // The negative lobes and overshoot of Lanczos3 can fall outside 0..255, hence rounding first and
  // then clamping.
  v = std::round(v);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

namespace {

// The resampler for a fixed channel count, so the per-tap loops unroll.
template <std::size_t ch>
void lanczos3_into(const Image& image, Image& out, double extent_x, double extent_y) {
  const std::uint32_t new_width = out.width;
  const std::uint32_t new_height = out.height;
  constexpr bool alpha = ch == 2 || ch == 4;
  constexpr std::size_t a = ch - 1;  // alpha index when present
  const Taps tx = make_taps(image.width, new_width, extent_x);
  const Taps ty = make_taps(image.height, new_height, extent_y);

  // Horizontally resampled source rows, colour premultiplied by alpha (0..1), kept in a ring
  // just deep enough for one vertical window: the windows only move down.
  std::uint32_t depth = 1;
  // Every vertical window fits in a ring this deep. Window starts never decrease, so a slot is
  // only overwritten once no later window needs its row.
  for (std::uint32_t c : ty.count) depth = std::max(depth, c);
  const std::size_t mid_row = std::size_t{new_width} * ch;
  std::vector<float> ring(std::size_t{depth} * mid_row);
  std::vector<float> row(std::size_t{image.width} * ch);
  std::uint32_t next_src = 0;  // first source row not yet resampled
  // Converts source row y to floats, with colour premultiplied by alpha as a fraction and alpha
  // itself left at 0..255, then applies the horizontal taps into the ring slot for y.
  auto resample_row = [&](std::uint32_t y) {
    const std::uint8_t* s = image.pixels.data() + std::size_t{y} * image.width * ch;
    for (std::size_t x = 0; x < image.width; ++x) {
      if constexpr (alpha) {
        const float av = s[x * ch + a] * (1.0f / 255.0f);
        for (std::size_t c = 0; c < a; ++c) row[x * ch + c] = s[x * ch + c] * av;
        row[x * ch + a] = s[x * ch + a];
      } else {
        for (std::size_t c = 0; c < ch; ++c) row[x * ch + c] = s[x * ch + c];
      }
    }
    float* d = ring.data() + std::size_t{y % depth} * mid_row;
    for (std::uint32_t x = 0; x < new_width; ++x) {
      const float* w = tx.weights.data() + tx.offset[x];
      const float* src = row.data() + std::size_t{tx.start[x]} * ch;
      float acc[4] = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < tx.count[x]; ++k)
        for (std::size_t c = 0; c < ch; ++c) acc[c] += w[k] * src[k * ch + c];
      for (std::size_t c = 0; c < ch; ++c) d[x * ch + c] = acc[c];
    }
  };

  std::vector<float> acc(mid_row);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const std::uint32_t first = ty.start[y];
    const std::uint32_t end = first + ty.count[y];
    // Source rows before this window's start are never needed again and are not resampled; each
    // source row is resampled at most once.
    for (next_src = std::max(next_src, first); next_src < end; ++next_src) resample_row(next_src);
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = ty.weights.data() + ty.offset[y];
    for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
      // Source row first+k lives in ring slot (first+k) % depth, where resample_row put it.
      const float* src = ring.data() + std::size_t{(first + k) % depth} * mid_row;
      for (std::size_t i = 0; i < mid_row; ++i) acc[i] += w[k] * src[i];
    }
    // Undo the alpha weighting.
    std::uint8_t* d = out.pixels.data() + std::size_t{y} * mid_row;
    for (std::uint32_t x = 0; x < new_width; ++x) {
      float* p = acc.data() + std::size_t{x} * ch;
      if constexpr (alpha) {
        // Alpha is clamped before it is used as a divisor, so ringing cannot turn it negative or
        // above 255.
        const float av = std::clamp(p[a], 0.0f, 255.0f);
        const std::uint8_t ab = to_byte(av);
        d[x * ch + a] = ab;
        // Colour is divided by the final alpha fraction to undo the premultiplying; a fully
        // transparent result gets black colour. Small alphas can push colour past 255, and to_byte
        // clamps it.
        const float inv = ab == 0 ? 0.0f : 1.0f / (av * (1.0f / 255.0f));
        for (std::size_t c = 0; c < a; ++c) d[x * ch + c] = ab == 0 ? 0 : to_byte(p[c] * inv);
      } else {
        for (std::size_t c = 0; c < ch; ++c) d[x * ch + c] = to_byte(p[c]);
      }
    }
  }
}


}  // namespace

Result<Image> resize_lanczos3(const Image& image, std::uint32_t new_width, std::uint32_t new_height) {
  // The full source extent is used, so the pixel grids of the two images line up edge to edge.
  return resize_lanczos3(image, new_width, new_height, image.width, image.height);
}

Result<Image> resize_lanczos3(const Image& image, std::uint32_t new_width, std::uint32_t new_height,
                              double source_width, double source_height) {
  const std::size_t ch = image.channels;
  // The size limit is checked for a zero channel count too, counted as one byte per pixel.
  const std::uint64_t out_bytes = std::uint64_t{new_width} * new_height * (ch ? ch : 1);
  if (out_bytes > MAX_DECODE_BYTES)
    return fail(fmt::format("Resizing to {}x{} pixels needs more than 512 MiB", new_width, new_height));
  // The same size with the full extent needs no resampling, and a copy of the input is returned.
  if (image.width == new_width && image.height == new_height && source_width == image.width &&
      source_height == image.height)
    return image;
  // The span cannot reach past the pixels there are, nor shrink to less than all but the last.
  source_width = std::clamp(source_width, image.width - 1.0, static_cast<double>(image.width));
  source_height = std::clamp(source_height, image.height - 1.0, static_cast<double>(image.height));
  Image out{new_width, new_height, image.channels, {}};
  out.pixels.assign(static_cast<std::size_t>(out_bytes), 0);
  // Empty images give a zero-filled result; channel counts outside 1 to 4 fail below, after the
  // buffer is allocated.
  if (image.width == 0 || image.height == 0 || new_width == 0 || new_height == 0) return out;
  switch (ch) {
    case 1: lanczos3_into<1>(image, out, source_width, source_height); break;
    case 2: lanczos3_into<2>(image, out, source_width, source_height); break;
    case 3: lanczos3_into<3>(image, out, source_width, source_height); break;
    case 4: lanczos3_into<4>(image, out, source_width, source_height); break;
    default: return fail(fmt::format("Resizing needs 1 to 4 channels, not {}", ch));
  }
  return out;
}

namespace detail {

BlockMeans::BlockMeans(std::uint32_t width, std::uint32_t height, std::uint32_t k, bool cover, std::uint8_t channels)
    : width_(width), height_(height), k_(k), channels_(channels) {
  // Grey input is widened to RGB; only four-channel input keeps alpha.
  const std::uint8_t out_channels = channels == 4 ? 4 : 3;
  // With `cover`, partial edge blocks become output pixels (width 10, k 4 gives 3), otherwise they
  // are dropped (2).
  const std::uint32_t ow = cover ? (width + k - 1) / k : width / k;
  const std::uint32_t oh = cover ? (height + k - 1) / k : height / k;
  out_ = Image{ow, oh, out_channels, std::vector<std::uint8_t>(std::size_t{ow} * oh * out_channels)};
  // There are four running sums per output column, whatever the channel count, reset after each
  // block row.
  sums_.assign(std::size_t{ow} * 4, 0);
}

void BlockMeans::add_row(const std::uint8_t* row) {
  const std::uint32_t oy = y_ / k_;
  // Rows of a dropped partial block row are ignored, and y_ no longer advances once that row is
  // reached.
  if (oy >= out_.height) return;
  const std::uint32_t ow = out_.width;
  for (std::uint32_t ox = 0; ox < ow; ++ox) {
    std::uint64_t* s = &sums_[std::size_t{ox} * 4];
    // The last block of a row may be narrower than k when it covers a partial edge block.
    const std::uint32_t end = std::min(width_, (ox + 1) * k_);
    std::uint32_t x = ox * k_;
    if (channels_ == 1) {
      for (; x < end; ++x) s[0] += row[x];
    } else if (channels_ == 3) {
      for (; x < end; ++x) {
        s[0] += row[x * 3];
        s[1] += row[x * 3 + 1];
        s[2] += row[x * 3 + 2];
      }
    } else {
      for (; x < end; ++x) {
        const std::uint32_t a = row[x * 4 + 3];
        // Colour sums are weighted by alpha, and s[3] collects the alpha total that flush divides
        // them by.
        s[0] += row[x * 4] * a;
        s[1] += row[x * 4 + 1] * a;
        s[2] += row[x * 4 + 2] * a;
        s[3] += a;
      }
    }
  }
  ++y_;
  // A block row is written when it holds k rows, or at the last source row, which ends a partial
  // block row in `cover` mode.
  if (y_ % k_ == 0 || y_ == height_) flush();
}

// The means of the block row just completed; the sums start again.
void BlockMeans::flush() {
  const std::uint32_t oy = (y_ - 1) / k_;
  // The rows in this block row: k, or fewer for a cut-short last one; e.g. height 10 with k 4
  // flushes at y_=10 with oy=2 and 2 rows.
  const std::uint64_t rows = y_ - std::uint64_t{oy} * k_;
  std::uint8_t* d = out_.pixels.data() + std::size_t{oy} * out_.width * out_.channels;
  const auto mean = [](std::uint64_t sum, std::uint64_t count) {
    // Rounds to the nearest value, since half the count is added before dividing.
    return count == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>((sum + count / 2) / count);
  };
  for (std::uint32_t ox = 0; ox < out_.width; ++ox) {
    // The pixel count of the block, narrower for a cut-short last column.
    const std::uint64_t n = rows * (std::min(width_, (ox + 1) * k_) - ox * k_);
    const std::uint64_t* s = &sums_[std::size_t{ox} * 4];
    if (channels_ == 1) {
      d[0] = d[1] = d[2] = mean(s[0], n);
      d += 3;
    } else if (channels_ == 3) {
      for (int c = 0; c < 3; ++c) d[c] = mean(s[c], n);
      d += 3;
    } else {
      // Colour is the alpha-weighted mean, and alpha is the plain mean over all pixels of the
      // block; a fully transparent block gets black colour.
      for (int c = 0; c < 3; ++c) d[c] = mean(s[c], s[3]);
      d[3] = mean(s[3], n);
      d += 4;
    }
  }
  std::fill(sums_.begin(), sums_.end(), 0);
}

Image reduce_blocks(const Image& image, std::uint32_t k, bool cover) {
  BlockMeans means(image.width, image.height, k, cover, image.channels);
  const std::size_t stride = std::size_t{image.width} * image.channels;
  // Rows are fed top to bottom in order, since BlockMeans counts them itself and places its output
  // by that count.
  for (std::uint32_t y = 0; y < image.height; ++y) means.add_row(image.pixels.data() + y * stride);
  return means.take();
}

}  // namespace detail

}  // namespace pagemint::image
