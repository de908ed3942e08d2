#pragma once
// Large embedded files handed to the webview while they are still being decompressed: the page
// reads the first bytes at once instead of after the whole file has expanded (the start-up
// sound is 17 MB; its first note needs a few kilobytes).

#include <cstddef>
#include <optional>
#include <string_view>

namespace pagemint::shell {

// Files of at least this many bytes (decompressed) are streamed.
inline constexpr std::size_t STREAMED_ASSET_MIN = 1024 * 1024;

// A part of a file of `size` bytes: its bytes [first, last].
struct ByteRange {
  std::size_t first = 0;
  std::size_t last = 0;
  bool operator==(const ByteRange&) const = default;
};

// What a request's Range header asks of a file of `size` bytes. Only one range is honoured, as
// "bytes=first-last", "bytes=first-" or "bytes=-suffix"; `last` is cut to the file's end. No
// value: the header is absent, malformed or asks for several ranges (the whole file is then the
// answer). A range past the end answers `unsatisfiable`.
struct RangeAsk {
  std::optional<ByteRange> range;
  bool unsatisfiable = false;
};
RangeAsk parse_range(std::string_view header, std::size_t size);

// Decompresses one complete Brotli stream that expands to `raw_size` bytes and writes the bytes
// in `part` (all of them without one) to the socket `fd` piece by piece, blocking while the reader
// is behind. True when every byte of the part was written and the stream, as far as it was read,
// is sound; false when the stream is damaged or of another length, or the reader closed its end
// (then it stops at once, without a signal). Does not close `fd`.
bool write_expansion(std::string_view stream, std::size_t raw_size, int fd,
                     std::optional<ByteRange> part = std::nullopt);

}  // namespace pagemint::shell
