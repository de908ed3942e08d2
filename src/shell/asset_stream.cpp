#include "shell/asset_stream.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <brotli/decode.h>

namespace pagemint::shell {

namespace {

constexpr std::size_t kPiece = 64 * 1024;  // bytes decompressed before each write

bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL: a reader that went away ends the copy rather than the process.
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

bool write_expansion(std::string_view stream, std::size_t raw_size, int fd) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return false;
  std::vector<std::uint8_t> piece(kPiece);
  std::size_t in_left = stream.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t written = 0;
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
    if (produced > 0 && !send_all(fd, piece.data(), produced)) {
      ok = false;
      break;
    }
    written += produced;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {  // the stream ends early
      ok = false;
      break;
    }
  }
  BrotliDecoderDestroyInstance(state);
  return ok && written == raw_size;
}

}  // namespace pagemint::shell
