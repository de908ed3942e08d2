#pragma once
// Large embedded files handed to the webview while they are still being decompressed: the page
// reads the first bytes at once instead of after the whole file has expanded (the start-up
// sound is 17 MB; its first note needs a few kilobytes).

#include <cstddef>
#include <string_view>

namespace pagemint::shell {

// Files of at least this many bytes (decompressed) are streamed.
inline constexpr std::size_t STREAMED_ASSET_MIN = 1024 * 1024;

// Decompresses one complete Brotli stream that expands to `raw_size` bytes and writes the bytes
// to the socket `fd` piece by piece, blocking while the reader is behind. True when every byte
// was written; false when the stream is damaged or of another length, or the reader closed its
// end (then it stops at once, without a signal). Does not close `fd`.
bool write_expansion(std::string_view stream, std::size_t raw_size, int fd);

}  // namespace pagemint::shell
