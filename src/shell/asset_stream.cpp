#include "shell/asset_stream.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include <brotli/decode.h>

#include "platform/descriptors.hpp"

namespace pagemint::shell {

namespace {

constexpr std::size_t kPiece = 64 * 1024;  // bytes decompressed before each write

// A whole decimal number, without sign or blanks.
std::optional<std::size_t> number(std::string_view text) {
  std::size_t value = 0;
  if (text.empty() || text.size() > 18) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeAsk parse_range(std::string_view header, std::size_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return {};
  const std::string_view spec = header.substr(kUnit.size());
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return {};
  const std::string_view from = spec.substr(0, dash);
  const std::string_view to = spec.substr(dash + 1);
  if (from.empty()) {
    // The last `suffix` bytes.
    const auto suffix = number(to);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return {.range = std::nullopt, .unsatisfiable = true};
    return {.range = ByteRange{size - std::min(*suffix, size), size - 1}};
  }
  const auto first = number(from);
  if (!first) return {};
  std::size_t last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    const auto given = number(to);
    if (!given || *given < *first) return {};
    last = std::min(*given, last);
  }
  if (*first >= size) return {.range = std::nullopt, .unsatisfiable = true};
  return {.range = ByteRange{*first, last}};
}

bool write_expansion(std::string_view stream, std::size_t raw_size, int fd, std::optional<ByteRange> part) {
  // The bytes before the part are expanded and dropped: the stream can only be read from its start.
  const std::size_t begin = part ? part->first : 0;
  const std::size_t end = part ? std::min(part->last + 1, raw_size) : raw_size;
  if (begin > end) return false;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return false;
  std::vector<std::uint8_t> piece(kPiece);
  std::size_t in_left = stream.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t written = 0;  // bytes expanded so far, sent or dropped
  bool ok = true;
  for (;;) {
    std::size_t out_left = piece.size();
    std::uint8_t* out = piece.data();
    const auto result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &out, nullptr);
    const std::size_t produced = piece.size() - out_left;
    if (result == BROTLI_DECODER_RESULT_ERROR || written + produced > raw_size) {
      ok = false;
      break;
    }
    // What of this piece falls in [begin, end).
    const std::size_t from = std::max(written, begin);
    const std::size_t to = std::min(written + produced, end);
    if (from < to && platform::send_all(fd, piece.data() + (from - written), to - from) != 0) {
      ok = false;
      break;
    }
    written += produced;
    // A part that ends before the file does needs no more of the stream.
    if (part && written >= end) break;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {  // the stream ends early
      ok = false;
      break;
    }
  }
  BrotliDecoderDestroyInstance(state);
  return ok && (part ? written >= end : written == raw_size);
}

}  // namespace pagemint::shell
