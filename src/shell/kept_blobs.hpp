#pragma once
// Byte arrays the page has sent once and may name again: a photo on a design goes out with every
// preview and export, and carrying it through the webview costs far more than the work on it.
// The page names a large array by an id it chose when it first sent it; later invokes send only
// the id, and the shell puts the kept bytes back before anything reads the arguments.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/result.hpp"
#include "util/shared_bytes.hpp"

namespace pagemint::shell {

// Headers of the split body (invoke_channel.hpp), comma-separated lists:
// - KEEP_HEADER: for each blob the body carries, in order, the id to keep it under (empty: not
//   kept);
// - KEPT_HEADER: "i:id" for each kept blob the arguments name, ascending in i, where i is its
//   index among all blobs of {"\u0000bytes": i}; the body's own blobs fill the other indices in
//   order.
inline constexpr const char* KEEP_HEADER = "X-Deskhost-Keep";
inline constexpr const char* KEPT_HEADER = "X-Deskhost-Kept";

// The rejection when a named blob is no longer kept; the bridge then sends the bytes again.
std::string kept_blob_gone_text();  // "Invalid invoke request: kept bytes are no longer held"

class KeptBlobs {
 public:
  // At most `capacity_bytes` (counted by what the blobs keep alive, plus a little per entry)
  // in at most `max_entries` blobs, none smaller than `min_bytes`.
  explicit KeptBlobs(std::size_t capacity_bytes, std::size_t max_entries = 1024, std::size_t min_bytes = 0);

  // Keeps `bytes` under `id`, dropping the least recently used blobs beyond the bounds. `held`
  // is what keeping them keeps alive (at least their size; 0: their size). A blob too small, or
  // too large for the capacity, is not kept; nor is anything handed over for a page load that
  // has ended (`generation` not the current one).
  void keep(const std::string& id, SharedBytes bytes, std::size_t held = 0);
  void keep(std::uint64_t generation, const std::string& id, SharedBytes bytes, std::size_t held = 0);
  // The kept bytes of `id`, marked as recently used; none when not kept.
  std::optional<SharedBytes> find(const std::string& id);

  std::size_t bytes_held() const;
  std::size_t entries() const;
  // How many blobs were found and put back so far.
  std::size_t found_count() const;
  // Forgets every blob and starts a new generation: the page that chose the ids is gone.
  void clear();
  std::uint64_t generation() const;

  // What an entry costs besides its bytes: the map's and the age list's nodes and the id twice.
  static constexpr std::size_t entry_cost(std::string_view id) { return 160 + 2 * id.size(); }

 private:
  struct Entry {
    SharedBytes bytes;
    std::size_t held;
    std::list<std::string>::iterator age;
  };
  void keep_locked(const std::string& id, SharedBytes bytes, std::size_t held);
  const std::size_t capacity_;
  const std::size_t max_entries_;
  const std::size_t min_bytes_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> ages_;  // most recent first
  std::size_t held_ = 0;
  std::size_t found_ = 0;
  std::uint64_t generation_ = 0;
};

// The process's store: 128 MiB in at most 1024 blobs of at least 64 KiB (the bridge hands over
// only lists that long).
KeptBlobs& kept_blobs();

// Puts the kept blobs that `kept_header` names in their places among `blobs`, and keeps the
// blobs that `keep_header` marks. Fails with kept_blob_gone_text() when one named is not kept,
// and on malformed lists.
// `body_bytes` is the allocation that holds `blobs` (0: unknown), `generation` the store's
// generation when the request arrived.
Result<void> resolve_kept_blobs(KeptBlobs& store, std::string_view keep_header, std::string_view kept_header,
                                std::vector<SharedBytes>& blobs, std::size_t body_bytes = 0,
                                std::optional<std::uint64_t> generation = std::nullopt);

}  // namespace pagemint::shell
