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
  explicit KeptBlobs(std::size_t capacity_bytes);

  // Keeps `bytes` under `id`, dropping the least recently used blobs beyond the
  // capacity. A blob larger than the capacity is not kept.
  void keep(const std::string& id, SharedBytes bytes);
  // The kept bytes of `id`, marked as recently used; none when not kept.
  std::optional<SharedBytes> find(const std::string& id);

  std::size_t bytes_held() const;
  // How many blobs were found and put back so far.
  std::size_t found_count() const;
  void clear();

 private:
  struct Entry {
    SharedBytes bytes;
    std::list<std::string>::iterator age;
  };
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> ages_;  // most recent first
  std::size_t held_ = 0;
  std::size_t found_ = 0;
};

// The process's store: 128 MiB, a page of large photos.
KeptBlobs& kept_blobs();

// Puts the kept blobs that `kept_header` names in their places among `blobs`, and keeps the
// blobs that `keep_header` marks. Fails with kept_blob_gone_text() when one named is not kept,
// and on malformed lists.
Result<void> resolve_kept_blobs(KeptBlobs& store, std::string_view keep_header, std::string_view kept_header,
                                std::vector<SharedBytes>& blobs);

}  // namespace pagemint::shell
