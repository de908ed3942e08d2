/*
 * Computes QR symbol geometry: raw and data codeword counts, alignment pattern centres, the
 * function modules, and for every other module the codeword that carries it in placement order.
 * The function and codeword maps are built once per version on first use, behind one once_flag
 * each, and then shared. most_hidden_in_a_block clamps a module rectangle to the symbol and looks
 * each covered module up in the codeword map. It turns each codeword's transmission index into its
 * interleaved block and counts distinct codewords per block. box_within_correction compares the
 * worst block against a quarter-share of half the block's error correction codewords.
 */
#include "qr/codewords.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pagemint::qr {

// Total modules minus finder, timing, alignment and version areas, in whole codewords; e.g. v=1:
// 208/8 = 26; v=2: 384 - 25 = 359, /8 = 44.
int raw_codewords(int v) {
  int m = (16 * v + 128) * v + 64;
  if (v >= 2) {
    const int align = v / 7 + 2;
    m -= (25 * align - 10) * align - 55;
    if (v >= 7) m -= 36;
  }
  return m / 8;
}

namespace {

// The standard's error correction figures, indexed [level][version].
constexpr std::array<std::array<std::int8_t, 41>, 4> EC_PER_BLOCK{{
    {-1, 7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
}};
constexpr std::array<std::array<std::int8_t, 41>, 4> BLOCKS{{
    {-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
}};

// Above any codeword index: v=40 holds 3706 codewords.
constexpr std::uint16_t NO_CODEWORD = 0xFFFF;

}  // namespace

std::vector<int> alignment_centres(int v) {
  if (v == 1) return {};
  const int count = v / 7 + 2;
  const int n = 17 + 4 * v;
  // Even spacing counted back from the last centre at n-7; e.g. v=7: step 16 gives 6, 22, 38. For
  // v=32 the formula gives 28, so 26 is set directly.
  const int step = (v == 32) ? 26 : (v * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
  std::vector<int> out(static_cast<std::size_t>(count));
  out[0] = 6;
  for (int i = count - 1, pos = n - 7; i >= 1; --i, pos -= step) out[static_cast<std::size_t>(i)] = pos;
  return out;
}

namespace {

std::vector<bool> function_map(int v) {
  const int n = 17 + 4 * v;
  std::vector<bool> function(static_cast<std::size_t>(n) * n, false);
  // Clips to the symbol, so a box running past an edge keeps only its inside part.
  auto mark = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (x >= 0 && y >= 0 && x < n && y < n) function[static_cast<std::size_t>(y) * n + x] = true;
  };
  mark(0, 6, n, 1);  // timing
  mark(6, 0, 1, n);
  mark(0, 0, 9, 9);  // finders with separators and format modules
  mark(n - 8, 0, 8, 9);
  // Its 9-wide top row also covers the dark module at column 8, row n-8.
  mark(0, n - 8, 9, 8);
  const std::vector<int> al = alignment_centres(v);
  const auto last = static_cast<int>(al.size()) - 1;
  for (int i = 0; i <= last; ++i)
    for (int j = 0; j <= last; ++j) {
      // These three centres fall on the finders, which are marked already.
      if ((i == 0 && j == 0) || (i == 0 && j == last) || (i == last && j == 0)) continue;  // the finders
      mark(al[static_cast<std::size_t>(i)] - 2, al[static_cast<std::size_t>(j)] - 2, 5, 5);
    }
  if (v >= 7) {
    mark(n - 11, 0, 3, 6);
    mark(0, n - 11, 6, 3);
  }
  return function;
}

}  // namespace

// v indexes 41-entry arrays, so it must not exceed 40. Different versions build concurrently; each
// map is built once.
const std::vector<bool>& function_modules(int v) {
  static std::once_flag once[41];
  static std::unique_ptr<std::vector<bool>> maps[41];
  std::call_once(once[v], [v] { maps[v] = std::make_unique<std::vector<bool>>(function_map(v)); });
  return *maps[v];
}

namespace {

// The codeword (in transmission order) of every module of a version-v symbol; NO_CODEWORD for
// function modules and the remainder bits.
std::vector<std::uint16_t> codeword_map(int v) {
  const int n = 17 + 4 * v;
  const std::vector<bool>& function = function_modules(v);
  // Counted from the map itself; the 0 to 7 modules past the last whole codeword are remainder
  // bits.
  const int raw = [&] {
    int c = 0;
    for (bool f : function) c += f ? 0 : 1;
    return c / 8;
  }();
  std::vector<std::uint16_t> map(function.size(), NO_CODEWORD);
  int bit = 0;
  for (int right = n - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    // Direction alternates per column pair: the first pair (right = n-1) goes up, since n = 17+4v
    // makes n & 2 zero.
    const bool upward = ((right + 1) & 2) == 0;
    for (int vert = 0; vert < n; ++vert)
      for (int j = 0; j < 2; ++j) {
        const int x = right - j;
        const int y = upward ? n - 1 - vert : vert;
        const std::size_t i = static_cast<std::size_t>(y) * n + x;
        if (function[i]) continue;
        if (bit / 8 < raw) map[i] = static_cast<std::uint16_t>(bit / 8);
        ++bit;
      }
  }
  return map;
}

// Built once per version, on first use, by whichever thread asks first.
const std::vector<std::uint16_t>& cached_map(int v) {
  static std::once_flag once[41];
  static std::unique_ptr<std::vector<std::uint16_t>> maps[41];
  std::call_once(once[v], [v] { maps[v] = std::make_unique<std::vector<std::uint16_t>>(codeword_map(v)); });
  return *maps[v];
}

}  // namespace

int data_codewords(int version, EccLevel level) {
  const auto l = static_cast<std::size_t>(level);
  const auto v = static_cast<std::size_t>(version);
  return raw_codewords(version) - EC_PER_BLOCK[l][v] * BLOCKS[l][v];
}

int most_hidden_in_a_block(int version, EccLevel level, const ModuleBox& box) {
  const int n = 17 + 4 * version;
  const auto l = static_cast<std::size_t>(level);
  const auto vi = static_cast<std::size_t>(version);
  const int blocks = BLOCKS[l][vi];
  const int ec = EC_PER_BLOCK[l][vi];
  const int raw = raw_codewords(version);
  // Codewords split as evenly as possible: raw = 100, blocks = 3 gives 2 short blocks of 33 and
  // one long block of 34.
  const int short_blocks = blocks - raw % blocks;
  const int short_data = raw / blocks - ec;  // data codewords of a short block; long ones hold one more

  // Codewords are sent a column of blocks at a time: every block's first data codeword, then
  // every second one, and so on; only long blocks have the last data column.
  auto block_of = [&](int p) {
    if (p < short_data * blocks) return p % blocks;
    const int long_column = short_data * blocks;
    // E.g. blocks 3, short_blocks 2, short_data 10: p 0..29 go round the blocks, p 30 is long
    // block 2's extra data codeword.
    if (p < long_column + (blocks - short_blocks)) return short_blocks + (p - long_column);
    // Every block has the same error correction count, so these follow strictly round-robin.
    return (p - long_column - (blocks - short_blocks)) % blocks;
  };

  const std::vector<std::uint16_t>& map = cached_map(version);
  std::vector<bool> hidden(static_cast<std::size_t>(raw), false);
  std::vector<int> per_block(static_cast<std::size_t>(blocks), 0);
  for (int y = std::max(0, box.y0); y <= std::min(n - 1, box.y1); ++y)
    for (int x = std::max(0, box.x0); x <= std::min(n - 1, box.x1); ++x) {
      const std::uint16_t c = map[static_cast<std::size_t>(y) * n + x];
      // A codeword spans up to 8 modules but counts once.
      if (c == NO_CODEWORD || hidden[c]) continue;
      hidden[c] = true;
      ++per_block[static_cast<std::size_t>(block_of(c))];
    }
  return *std::max_element(per_block.begin(), per_block.end());
}

// Reed–Solomon corrects up to half its error correction codewords; odd counts round down.
int correctable_per_block(int version, EccLevel level) {
  return EC_PER_BLOCK[static_cast<std::size_t>(level)][static_cast<std::size_t>(version)] / 2;
}

bool box_within_correction(int version, EccLevel level, const ModuleBox& box, int quarters) {
  // E.g. 30 error correction codewords per block and quarters 3: at most 15 * 3 / 4 = 11 hidden
  // per block.
  if (version < 1 || version > 40) return false;
  // The rest of what a block corrects is left to the scan itself: a hidden alignment pattern
  // skews the sampling grid of some decoders, and print blur, dirt and camera angle cost
  // codewords too.
  return most_hidden_in_a_block(version, level, box) <= correctable_per_block(version, level) * quarters / 4;
}

}  // namespace pagemint::qr
