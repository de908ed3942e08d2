#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pagemint::util {

// Appends the UTF-8 form of one code point (the caller has ruled out surrogates).
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at `at` (< s.size()), or 0
// when none does: no overlong forms, surrogates or values past U+10FFFF. NUL is a character like
// any other. When there is none, `*begun` (if given) is the bytes that began one, the lead byte and
// the continuation bytes that fitted it (at least 1), which a repair replaces as one character.
inline std::size_t utf8_sequence_at(std::string_view s, std::size_t at, std::size_t* begun = nullptr) {
  const auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the first continuation byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // shorter forms of these values are overlong
    if (b == 0xED) hi = 0x9F;  // past it lie the surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // past it lies U+110000
  }
  std::size_t got = 0;
  while (got < need && at + 1 + got < s.size()) {
    const auto c = static_cast<unsigned char>(s[at + 1 + got]);
    if (c < (got == 0 ? lo : 0x80) || c > (got == 0 ? hi : 0xBF)) break;
    ++got;
  }
  if (need && got == need) return need + 1;
  if (begun) *begun = 1 + got;
  return 0;
}

// Well-formed UTF-8 (see utf8_sequence_at); NUL allowed.
inline bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_at(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace pagemint::util
