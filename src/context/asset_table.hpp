#pragma once
// The table of embedded front-end files: each file one complete Brotli stream inside one blob,
// found by its exact path.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pagemint::context {

struct AssetEntry {
  const char* key;          // the file's path below the front-end build folder, "/" first
  std::size_t offset;       // where its stream starts in the blob, in bytes
  std::size_t size;         // the stream's length in bytes
  std::size_t raw_size;     // the file's length once decompressed, in bytes
};

// A read-only view over a blob and its index; the entries must be sorted by key (byte order).
// Cheap to copy; safe to use from any number of threads.
class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(const unsigned char* blob, std::span<const AssetEntry> entries) : blob_(blob), entries_(entries) {}

  // The entry stored under exactly this key, or nothing.
  const AssetEntry* find(std::string_view key) const;

  // The decompressed file under this key: nothing when there is no such key, an error when its
  // stream is damaged (truncated, corrupt, or of a length other than the one recorded).
  std::optional<Result<std::string>> read(std::string_view key) const;

  // The stored stream of an entry, still compressed.
  std::string_view stream(const AssetEntry& entry) const;

  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  const unsigned char* blob_ = nullptr;
  std::span<const AssetEntry> entries_;
};

// Decompresses one complete Brotli stream that must expand to exactly `raw_size` bytes.
Result<std::string> brotli_decompress(std::string_view stream, std::size_t raw_size);

namespace embedded {
// The table linked into this executable (built from frontend/dist, or a placeholder page).
AssetTable table();
// The folder the table was built from, for tests that compare the files.
const char* source_folder();
}  // namespace embedded

}  // namespace pagemint::context
