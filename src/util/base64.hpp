#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pagemint::util {

// How a Base64 text is read.
struct Base64Rules {
  // Also reads '-' and '_' as 62 and 63 (the URL-safe alphabet).
  bool url_alphabet = false;
  // Strict: only blanks (space, tab, line feed, form feed, carriage return) are passed over, '='
  // may only close the text and only up to a whole group of four (it may also be left out), and
  // a lone character in the last group refuses the text. Otherwise every character outside the
  // alphabet is passed over, the text ends at its first '=', and a lone last character is dropped.
  bool strict = false;
};

namespace base64_detail {

inline constexpr std::int8_t OTHER = -1, BLANK = -2, PAD = -3;

// 0..63 for the alphabet's letters, else OTHER, BLANK or PAD.
constexpr std::array<std::int8_t, 256> classes(bool url) {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = OTHER;
  constexpr std::string_view A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < A.size(); ++i) t[static_cast<unsigned char>(A[i])] = static_cast<std::int8_t>(i);
  if (url) {
    t['-'] = 62;
    t['_'] = 63;
  }
  for (const char c : std::string_view(" \t\n\f\r")) t[static_cast<unsigned char>(c)] = BLANK;
  t['='] = PAD;
  return t;
}

inline constexpr auto STANDARD = classes(false);
inline constexpr auto URL = classes(true);

}  // namespace base64_detail

// Appends the bytes of a Base64 text to `out` (a std::string or a vector of bytes); false when
// strict rules refuse the text, and then `out` may hold part of it.
template <class Bytes>
bool decode_base64(std::string_view text, Bytes& out, Base64Rules rules = {}) {
  namespace d = base64_detail;
  using Byte = typename Bytes::value_type;
  const auto& classes = rules.url_alphabet ? d::URL : d::STANDARD;
  // Written through a pointer into room made at once: photos run to megabytes, and a bounds
  // check and possible growth per byte cost more than the decoding itself.
  const std::size_t start = out.size();
  out.resize(start + text.size() / 4 * 3 + 3);
  Byte* w = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  const auto put_group = [&w](std::uint32_t g) {
    w[0] = static_cast<Byte>(g >> 16);
    w[1] = static_cast<Byte>(g >> 8);
    w[2] = static_cast<Byte>(g);
    w += 3;
  };
  std::uint32_t group = 0;
  std::size_t count = 0, padding = 0;
  bool ok = true;
  while (p < end) {
    // Whole groups of four letters, the bulk of any text, four characters a step.
    if (count % 4 == 0 && padding == 0) {
      while (end - p >= 4) {
        const int a = classes[p[0]], b = classes[p[1]], c = classes[p[2]], e = classes[p[3]];
        if ((a | b | c | e) < 0) break;
        put_group(static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | e));
        p += 4;
      }
      if (p == end) break;
    }
    const int v = classes[*p++];
    if (v >= 0) {
      // Only strict reading goes on past a '='.
      if (padding > 0) {
        ok = false;
        break;
      }
      group = group << 6 | static_cast<std::uint32_t>(v);
      if (++count % 4 == 0) {
        put_group(group);
        group = 0;
      }
    } else if (v == d::PAD) {
      if (!rules.strict) break;
      ++padding;
    } else if (v == d::OTHER && rules.strict) {
      ok = false;
      break;
    }
  }
  if (ok && rules.strict && (count % 4 == 1 || padding > 2 || (padding > 0 && (count + padding) % 4 != 0))) {
    ok = false;
  }
  if (ok) {
    const std::size_t rest = count % 4;
    if (rest == 2) {
      *w++ = static_cast<Byte>(group >> 4);
    } else if (rest == 3) {
      *w++ = static_cast<Byte>(group >> 10);
      *w++ = static_cast<Byte>(group >> 2);
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return ok;
}

// Standard Base64 of `bytes`, with '=' padding to a multiple of four letters, written to `out`,
// which has room for base64_length(bytes.size()) characters.
inline constexpr std::size_t base64_length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
inline void encode_base64(const std::uint8_t* bytes, std::size_t size, char* out) {
  constexpr std::string_view A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 2 < size; i += 3, out += 4) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out[0] = A[v >> 18];
    out[1] = A[(v >> 12) & 63];
    out[2] = A[(v >> 6) & 63];
    out[3] = A[v & 63];
  }
  if (i < size) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | (i + 1 < size ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out[0] = A[v >> 18];
    out[1] = A[(v >> 12) & 63];
    out[2] = i + 1 < size ? A[(v >> 6) & 63] : '=';
    out[3] = '=';
  }
}

}  // namespace pagemint::util
