#include "qr/segments.hpp"

#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "qr/masks.hpp"

namespace pagemint::qr {

namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

bool is_alnum(std::uint8_t c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || c == ' ' || c == '$' || c == '%' || c == '*' || c == '+' ||
         c == '-' || c == '.' || c == '/' || c == ':';
}

// DP states: the mode of the segment the character ends in, with the count of its characters
// modulo the mode's group size, because the exact bit cost of one more character depends on it
// (digits pack 3 into 10 bits, letters 2 into 11).
enum State : std::uint8_t { num0, num1, num2, alnum0, alnum1, byte0, state_count };
enum class Mode : std::uint8_t { numeric, alphanumeric, byte };

constexpr Mode mode_of(int s) { return s <= num2 ? Mode::numeric : s <= alnum1 ? Mode::alphanumeric : Mode::byte; }

// Bits added when a character joins a segment that already holds `s`'s residue of characters.
constexpr int extend_bits(int s) {
  switch (s) {
    case num0: return 4;  // 1 digit: 4 bits, 2: 7, 3: 10
    case num1: return 3;
    case num2: return 3;
    case alnum0: return 6;  // 1 letter: 6 bits, 2: 11
    case alnum1: return 5;
    default: return 8;
  }
}

// The state after adding one character to a segment in state `s`.
constexpr int next_state(int s) {
  switch (s) {
    case num0: return num1;
    case num1: return num2;
    case num2: return num0;
    case alnum0: return alnum1;
    case alnum1: return alnum0;
    default: return byte0;
  }
}

int header_bits(Mode m, int version) {
  const QrSegment::Mode& qm = m == Mode::numeric        ? QrSegment::Mode::NUMERIC
                              : m == Mode::alphanumeric ? QrSegment::Mode::ALPHANUMERIC
                                                        : QrSegment::Mode::BYTE;
  return 4 + qm.numCharCountBits(version);
}

QrSegment make_segment(Mode m, std::span<const std::uint8_t> part) {
  if (m == Mode::byte) return QrSegment::makeBytes(std::vector<std::uint8_t>(part.begin(), part.end()));
  std::string text(part.begin(), part.end());
  return m == Mode::numeric ? QrSegment::makeNumeric(text.c_str()) : QrSegment::makeAlphanumeric(text.c_str());
}

}  // namespace

std::vector<QrSegment> make_shortest_segments(std::span<const std::uint8_t> data, int version) {
  const std::size_t n = data.size();
  if (n == 0) return {};
  const std::array<int, 3> header = {header_bits(Mode::numeric, version), header_bits(Mode::alphanumeric, version),
                                     header_bits(Mode::byte, version)};
  constexpr long long inf = std::numeric_limits<long long>::max() / 4;
  std::array<long long, state_count> cost;
  cost.fill(inf);
  // from[i * state_count + s]: the state before character i when character i ends in state s.
  std::vector<std::uint8_t> from(n * state_count, 0xFF);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = data[i];
    std::array<long long, state_count> next;
    next.fill(inf);
    auto relax = [&](int to, long long value, int prev) {
      if (value < next[to]) {
        next[to] = value;
        from[i * state_count + to] = static_cast<std::uint8_t>(prev);
      }
    };
    const std::array<bool, 3> allowed = {is_digit(c), is_alnum(c), true};
    for (int m = 0; m < 3; ++m) {
      if (!allowed[m]) continue;
      const int first = m == 0 ? num0 : m == 1 ? alnum0 : byte0;  // a fresh segment
      if (i == 0) {
        relax(next_state(first), header[m] + extend_bits(first), state_count);
        continue;
      }
      for (int s = 0; s < state_count; ++s) {
        if (cost[s] >= inf) continue;
        if (static_cast<int>(mode_of(s)) == m)
          relax(next_state(s), cost[s] + extend_bits(s), s);
        else
          relax(next_state(first), cost[s] + header[m] + extend_bits(first), s);
      }
    }
    cost = next;
  }
  int best = 0;
  for (int s = 1; s < state_count; ++s)
    if (cost[s] < cost[best]) best = s;

  // Walk back to the mode of every character, then cut runs of one mode into segments.
  std::vector<Mode> modes(n);
  int s = best;
  for (std::size_t i = n; i-- > 0;) {
    modes[i] = mode_of(s);
    s = from[i * state_count + s];
  }
  std::vector<QrSegment> segs;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if (i == n || modes[i] != modes[start]) {
      segs.push_back(make_segment(modes[start], data.subspan(start, i - start)));
      start = i;
    }
  }
  return segs;
}

Result<QrCode> encode_shortest(std::span<const std::uint8_t> data, QrCode::Ecc ecl, int mask) {
  // Character-count fields widen at versions 10 and 27, so each range has its own best split.
  constexpr std::array<std::pair<int, int>, 3> ranges = {{{1, 9}, {10, 26}, {27, 40}}};
  for (const auto& [lo, hi] : ranges) {
    auto segs = make_shortest_segments(data, lo);
    try {
      if (mask >= 0) return QrCode::encodeSegments(segs, ecl, lo, hi, mask, false);
      return with_lowest_penalty_mask([&](int m) { return QrCode::encodeSegments(segs, ecl, lo, hi, m, false); });
    } catch (const qrcodegen::data_too_long&) {
      continue;
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }
  return fail("data too long");
}

}  // namespace pagemint::qr
