/*
 * Picks the QR mask with the lowest penalty from a single symbol drawn with mask 0. The symbol's
 * data modules are unmasked once with a per-version flip map. Each of the eight masks is then
 * reapplied, its own format bits are written in, and the matrix is scored with the four penalty
 * rules. The flip map is built once per version and then shared by every later call.
 */
#include "qr/masks.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "qr/codewords.hpp"

namespace pagemint::qr {

namespace {

bool mask_bit(int mask, int x, int y) {
  switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
  }
}

// The 15 format bits for the level and mask, BCH-coded and masked as the standard gives them.
int format_bits(qrcodegen::QrCode::Ecc ecl, int mask) {
  // Indexed by the value of `ecl`, so this relies on the enum's order being L, M, Q, H.
  static constexpr int level_bits[4] = {1, 0, 3, 2};  // L, M, Q, H
  const int data = level_bits[static_cast<int>(ecl)] << 3 | mask;
  int rem = data;
  // Whenever the bit shifted out of position 9 is set, the XOR clears the new bit 10, so `rem`
  // stays within ten bits.
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  return (data << 10 | rem) ^ 0x5412;
}

// Bit i is `(bits >> i) & 1`. The first copy runs up column 8 and along row 8 beside the top-left
// corner, skipping index 6. The second copy is split between row 8 at the right edge and column 8
// at the bottom.
void put_format(std::vector<std::uint8_t>& m, int n, int bits) {
  auto set = [&](int x, int y, int i) { m[static_cast<std::size_t>(y) * n + x] = (bits >> i) & 1; };
  for (int i = 0; i <= 5; ++i) set(8, i, i);
  set(8, 7, 6);
  set(8, 8, 7);
  set(7, 8, 8);
  for (int i = 9; i < 15; ++i) set(14 - i, 8, i);
  for (int i = 0; i < 8; ++i) set(n - 1 - i, 8, i);
  for (int i = 8; i < 15; ++i) set(8, n - 15 + i, i);
}

// The penalty score of the standard's four rules, with the light border counted around the
// symbol in the finder-like rule.
class Penalty {
 public:
  explicit Penalty(int n) : n_(n) {}

  long score(const std::vector<std::uint8_t>& m) const {
    long result = 0;
    // Rows are walked with step 1 and columns with step n_, over the same row-major buffer.
    for (int y = 0; y < n_; ++y) result += line(&m[static_cast<std::size_t>(y) * n_], 1);
    for (int x = 0; x < n_; ++x) result += line(&m[static_cast<std::size_t>(x)], n_);
    for (int y = 0; y + 1 < n_; ++y) {
      const std::uint8_t* a = &m[static_cast<std::size_t>(y) * n_];
      const std::uint8_t* b = a + n_;
      for (int x = 0; x + 1 < n_; ++x)
        if (a[x] == a[x + 1] && a[x] == b[x] && a[x] == b[x + 1]) result += 3;
    }
    long dark = 0;
    for (std::uint8_t v : m) dark += v;
    const long total = static_cast<long>(n_) * n_;
    // This is ceil(|dark*20 - total*10| / total) - 1. For n = 21 (total 441) with 300 dark
    // modules, 1590 / 441 rounds up to 4, so k = 3 and 30 is added. Because QR sizes are odd, the
    // difference is at least 10 and k never falls below 0.
    const long k = (std::labs(dark * 20 - total * 10) + total - 1) / total - 1;
    return result + k * 10;
  }

 private:
  // Rules 1 and 3 along one row or column, `step` apart.
  long line(const std::uint8_t* p, int step) const {
    long result = 0;
    std::array<int, 7> history{};
    bool colour = false;
    int run = 0;
    for (int i = 0; i < n_; ++i) {
      const bool v = p[static_cast<std::ptrdiff_t>(i) * step] != 0;
      if (v == colour) {
        ++run;
        if (run == 5) result += 3;
        else if (run > 5) ++result;
      } else {
        add(run, history);
        // Only when a light run ends is the history checked, so h[0] is light and h[1..5] must be
        // dark-light-dark-light-dark.
        if (!colour) result += finder_like(history) * 40;
        colour = v;
        run = 1;
      }
    }
    // A trailing dark run is pushed first. The final push then counts n_ light border modules
    // after the line.
    if (colour) {
      add(run, history);
      run = 0;
    }
    add(run + n_, history);
    return result + finder_like(history) * 40;
  }

  void add(int run, std::array<int, 7>& history) const {
    // The first run pushed carries n_ extra light modules for the border before the line. It is a
    // zero-length light run when the line starts dark.
    if (history[0] == 0) run += n_;
    for (int i = 6; i > 0; --i) history[static_cast<std::size_t>(i)] = history[static_cast<std::size_t>(i - 1)];
    history[0] = run;
  }

  static int finder_like(const std::array<int, 7>& h) {
    const int n = h[1];
    const bool core = n > 0 && h[2] == n && h[3] == n * 3 && h[4] == n && h[5] == n;
    // Each side with a run of at least 4n counts once, so one pattern can score 80.
    return (core && h[0] >= n * 4 && h[6] >= n ? 1 : 0) + (core && h[6] >= n * 4 && h[0] >= n ? 1 : 0);
  }

  int n_;
};

}  // namespace

namespace {

// Per module of a version-v symbol, bit k set when mask k flips it: 0 for function modules.
const std::vector<std::uint8_t>& flips(int v) {
  // Versions index the arrays directly. call_once makes concurrent first callers wait for one
  // build.
  static std::once_flag once[41];
  static std::unique_ptr<std::vector<std::uint8_t>> maps[41];
  std::call_once(once[v], [v] {
    const int n = 17 + 4 * v;
    const std::vector<bool>& function = function_modules(v);
    auto map = std::make_unique<std::vector<std::uint8_t>>(static_cast<std::size_t>(n) * n, 0);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * n + x;
        // Function modules keep 0, so no mask ever changes them.
        if (function[i]) continue;
        for (int k = 0; k < 8; ++k) (*map)[i] |= static_cast<std::uint8_t>(mask_bit(k, x, y) << k);
      }
    maps[v] = std::move(map);
  });
  return *maps[v];
}

}  // namespace

int lowest_penalty_mask(const qrcodegen::QrCode& masked0) {
  const int n = masked0.getSize();
  const std::vector<std::uint8_t>& flip = flips(masked0.getVersion());
  std::vector<std::uint8_t> plain(static_cast<std::size_t>(n) * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * n + x;
      // XOR with bit 0 undoes mask 0. `masked0` must therefore have been drawn with mask 0.
      plain[i] = static_cast<std::uint8_t>(masked0.getModule(x, y) ^ (flip[i] & 1));
    }
  const Penalty penalty(n);
  std::vector<std::uint8_t> m(plain.size());
  long best_score = LONG_MAX;
  int best = 0;
  for (int mask = 0; mask < 8; ++mask) {
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = plain[i] ^ ((flip[i] >> mask) & 1);
    // The format area is a function module and would still hold mask 0's bits. Those bits count in
    // the penalty.
    put_format(m, n, format_bits(masked0.getErrorCorrectionLevel(), mask));
    const long s = penalty.score(m);
    // A strictly smaller score is required, so on equal scores the lower mask number is kept.
    if (s < best_score) {
      best_score = s;
      best = mask;
    }
  }
  return best;
}

}  // namespace pagemint::qr
