/*
 * Finds embedded front-end files by exact path in a sorted index and decompresses each one from
 * its Brotli stream in the blob. read combines find, stream and brotli_decompress, and keeps a
 * missing key (nothing) apart from a damaged stream (an error naming the key).
 */
#include "context/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace pagemint::context {

const AssetEntry* AssetTable::find(std::string_view key) const {
  // A binary search, correct only while the entries stay sorted in byte order; with duplicate keys
  // it finds the first.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
  if (it == entries_.end() || std::string_view(it->key) != key) return nullptr;
  return &*it;
}

std::string_view AssetTable::stream(const AssetEntry& entry) const {
  // The view points into the blob itself and copies nothing, so it is valid only as long as the
  // blob is.
  return {reinterpret_cast<const char*>(blob_) + entry.offset, entry.size};
}

std::optional<Result<std::string>> AssetTable::read(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  auto bytes = brotli_decompress(stream(*entry), entry->raw_size);
  if (!bytes) return fail("Failed to decompress asset " + std::string(key) + ": " + bytes.error().message);
  return bytes;
}

Result<std::string> brotli_decompress(std::string_view stream, std::size_t raw_size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return fail("out of memory");
  // One byte of slack tells a stream that expands beyond its recorded length from an exact one.
  std::string out(raw_size + 1, '\0');
  std::size_t in_left = stream.size();
  const auto* in = reinterpret_cast<const uint8_t*>(stream.data());
  std::size_t out_left = out.size();
  auto* next_out = reinterpret_cast<uint8_t*>(out.data());
  // A single call with all of the input and the whole output buffer, so any result other than
  // success counts as a failure.
  const auto result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next_out, nullptr);
  // The state is freed before the result is examined, so no return below leaks it.
  BrotliDecoderDestroyInstance(state);
  const std::size_t produced = out.size() - out_left;
  switch (result) {
    case BROTLI_DECODER_RESULT_SUCCESS:
      break;
    case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      return fail("the stream is truncated");
    case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
      return fail("the stream expands beyond " + std::to_string(raw_size) + " bytes");
    default:
      return fail("the stream is not valid Brotli data");
  }
  // With raw_size 100, a stream that ends at 99 or 101 bytes passes the switch as a success and
  // fails here; one that would go past 101 bytes has already stopped at NEEDS_MORE_OUTPUT.
  if (produced != raw_size) {
    return fail("the stream expands to " + std::to_string(produced) + " bytes, expected " + std::to_string(raw_size));
  }
  out.resize(produced);
  return out;
}

}  // namespace pagemint::context
