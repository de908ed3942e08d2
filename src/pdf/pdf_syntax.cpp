/*
 * Implements the shared PDF syntax helpers: WinAnsiEncoding lookups through a 32-entry table for
 * codes 0x80..0x9F, literal and hex string escaping, UTF-16BE hex digits, compact number
 * formatting, and Flate compression. deflate_parts feeds any number of byte pieces through one
 * zlib stream, and flate_stream wraps the compressed result as a qpdf stream object. The functions
 * share no state beyond the constant table.
 */
#include "pdf/pdf_syntax.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <zlib.h>

namespace pagemint::pdf::detail {
namespace {

// WinAnsiEncoding's codes 0x80..0x9F; 0 where the code is unused.
constexpr std::array<char16_t, 32> WIN_ANSI_HIGH = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

std::optional<std::uint8_t> win_ansi_code(char32_t cp) {
  // Printable ASCII and 0xA0..0xFF have the same value as code and character, so only the
  // 0x80..0x9F range needs the linear table search.
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<std::uint8_t>(cp);
  for (std::size_t i = 0; i < WIN_ANSI_HIGH.size(); ++i) {
    // The zero test keeps U+0000 from matching an unused slot.
    if (WIN_ANSI_HIGH[i] != 0 && WIN_ANSI_HIGH[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::optional<char32_t> win_ansi_char(unsigned code) {
  if ((code >= 0x20 && code <= 0x7E) || (code >= 0xA0 && code <= 0xFF)) return static_cast<char32_t>(code);
  if (code >= 0x80 && code <= 0x9F && WIN_ANSI_HIGH[code - 0x80] != 0) return WIN_ANSI_HIGH[code - 0x80];
  return std::nullopt;
}

std::string literal_string(std::string_view bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Always three octal digits, so a digit that follows is never taken into the escape; for
      // example, a newline becomes \012.
      out += fmt::format("\\{:03o}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += ')';
  return out;
}

std::string hex_string(std::string_view bytes) {
  std::string out = "<";
  for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
  out += '>';
  return out;
}

std::string utf16_hex(char32_t cp) {
  if (cp >= 0x10000) {
    char32_t v = cp - 0x10000;
    // Worked example: U+1F600 gives v = 0xF600, a high unit of 0xD83D and a low unit of 0xDE00,
    // which is written as "D83DDE00".
    return fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
  }
  return fmt::format("{:04X}", static_cast<unsigned>(cp));
}

bool append_number(std::string& out, double value) {
  // Readers hold reals in single precision; anything larger is as broken as an infinity.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return false;
  char buffer[64];
  // 64 bytes hold the largest accepted value: about 39 integer digits, plus the sign, the point
  // and six decimals.
  auto end = fmt::format_to_n(buffer, sizeof buffer, "{:.6f}", value).out;
  std::string_view s(buffer, static_cast<std::size_t>(end - buffer));
  while (s.back() == '0') s.remove_suffix(1);
  if (s.back() == '.') s.remove_suffix(1);
  if (s == "-0") s = "0";
  out += s;
  // A whole number beyond what readers hold as an integer (2^31) must be a real token, or it
  // reads as an integer that overflows.
  if (std::fabs(value) >= 2147483648.0 && s.find('.') == std::string_view::npos) out += ".0";
  return true;
}

// Grows the output as it goes: a buffer of the worst-case size would hold as much memory as the
// input for the life of the stream.
Result<std::string> deflate_parts(std::initializer_list<std::span<const std::uint8_t>> parts,
                                  int level) {
  z_stream z{};
  if (int rc = deflateInit(&z, level); rc != Z_OK) {
    return fail(fmt::format("compression failed (zlib error {})", rc));
  }
  std::string out;
  std::size_t total = 0;
  for (auto part : parts) total += part.size();
  // Reserves half the input plus 64 bytes, capped at 1 MiB, as a first guess; run grows the string
  // past it as needed.
  out.reserve(std::min<std::size_t>(total / 2 + 64, std::size_t{1} << 20));
  constexpr std::size_t CHUNK = 256 * 1024;
  constexpr std::size_t MAX_IN = std::size_t{1} << 30;  // avail_in is 32 bits wide
  // Each pass adds one CHUNK of room and trims it back to what deflate wrote. Passes repeat while
  // deflate filled the chunk, or, when finishing, until it reports the stream's end.
  auto run = [&](int flush) -> int {
    int rc = Z_OK;
    do {
      std::size_t used = out.size();
      out.resize(used + CHUNK);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      z.avail_out = static_cast<uInt>(CHUNK);
      rc = ::deflate(&z, flush);
      out.resize(used + CHUNK - z.avail_out);
      if (rc == Z_STREAM_ERROR) return rc;
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return rc;
  };
  int rc = Z_OK;
  for (auto part : parts) {
    while (!part.empty()) {
      // Inputs beyond 1 GiB are fed in slices, since avail_in cannot hold their size.
      std::size_t n = std::min(part.size(), MAX_IN);
      z.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(part.data()));
      z.avail_in = static_cast<uInt>(n);
      rc = run(Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) break;
      part = part.subspan(n);
    }
  }
  // deflateEnd runs on every path after a successful init, so zlib's state is freed even when
  // compression fails.
  if (rc != Z_STREAM_ERROR) rc = run(Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return fail(fmt::format("compression failed (zlib error {})", rc));
  return out;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<std::string> deflate(std::span<const std::uint8_t> data) { return deflate_parts({data}); }
Result<std::string> deflate(std::string_view data) { return deflate_parts({as_bytes(data)}); }

QOH flate_stream(QPDF& pdf, std::string compressed) {
  QOH stream = QOH::newStream(&pdf);
  // The bytes are stored as given, and /FlateDecode tells readers to inflate them; the null
  // parameters mean no predictor.
  stream.replaceStreamData(compressed, QOH::newName("/FlateDecode"), QOH::newNull());
  return stream;
}

}  // namespace pagemint::pdf::detail
