#include "shell/kept_blobs.hpp"

#include <algorithm>

namespace pagemint::shell {

namespace {

constexpr std::size_t MAX_ID = 64;
constexpr std::size_t KEPT_CAPACITY = std::size_t{128} << 20;
constexpr std::size_t KEPT_ENTRIES = 1024;
constexpr std::size_t KEPT_MIN_BYTES = 65536;
// A kept blob shares the body it came in only when the body holds little else.
constexpr std::size_t SHARE_SLACK = std::size_t{64} << 10;

tl::unexpected<ErrorMessage> malformed() { return fail(std::string("Invalid invoke request: malformed blob id list")); }

// Ids are 1 to 64 characters of A-Z a-z 0-9 _ -.
bool valid_blob_id(std::string_view id) {
  if (id.empty() || id.size() > MAX_ID) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// The comma-separated items of a header; none for an empty one.
std::vector<std::string_view> items(std::string_view header) {
  std::vector<std::string_view> out;
  if (header.empty()) return out;
  for (std::size_t from = 0;;) {
    const std::size_t comma = header.find(',', from);
    out.push_back(header.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (comma == std::string_view::npos) return out;
    from = comma + 1;
  }
}

}  // namespace

std::string kept_blob_gone_text() { return "Invalid invoke request: kept bytes are no longer held"; }

KeptBlobs::KeptBlobs(std::size_t capacity_bytes, std::size_t max_entries, std::size_t min_bytes)
    : capacity_(capacity_bytes), max_entries_(max_entries), min_bytes_(min_bytes) {}

void KeptBlobs::keep(const std::string& id, SharedBytes bytes, std::size_t held) {
  std::lock_guard lock(mutex_);
  keep_locked(id, std::move(bytes), held);
}

void KeptBlobs::keep(std::uint64_t generation, const std::string& id, SharedBytes bytes, std::size_t held) {
  std::lock_guard lock(mutex_);
  if (generation == generation_) keep_locked(id, std::move(bytes), held);
}

void KeptBlobs::keep_locked(const std::string& id, SharedBytes bytes, std::size_t held) {
  // The map node, the age list's node and the id are counted too: many tiny blobs are not free.
  held = std::max(held, bytes.size()) + entry_cost(id);
  if (bytes.size() < min_bytes_ || held > capacity_ || max_entries_ == 0) return;
  if (auto it = entries_.find(id); it != entries_.end()) {
    held_ -= it->second.held;
    ages_.erase(it->second.age);
    entries_.erase(it);
  }
  while ((held_ + held > capacity_ || entries_.size() >= max_entries_) && !ages_.empty()) {
    auto oldest = entries_.find(ages_.back());
    held_ -= oldest->second.held;
    entries_.erase(oldest);
    ages_.pop_back();
  }
  ages_.push_front(id);
  held_ += held;
  entries_.emplace(id, Entry{std::move(bytes), held, ages_.begin()});
}

std::optional<SharedBytes> KeptBlobs::find(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  ages_.splice(ages_.begin(), ages_, it->second.age);
  ++found_;
  return it->second.bytes;
}

std::size_t KeptBlobs::bytes_held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t KeptBlobs::entries() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t KeptBlobs::found_count() const {
  std::lock_guard lock(mutex_);
  return found_;
}

void KeptBlobs::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  ages_.clear();
  held_ = 0;
  ++generation_;
}

std::uint64_t KeptBlobs::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

KeptBlobs& kept_blobs() {
  static KeptBlobs store(KEPT_CAPACITY, KEPT_ENTRIES, KEPT_MIN_BYTES);
  return store;
}

Result<void> resolve_kept_blobs(KeptBlobs& store, std::string_view keep_header, std::string_view kept_header,
                                std::vector<SharedBytes>& blobs, std::size_t body_bytes,
                                std::optional<std::uint64_t> generation) {
  const std::vector<std::string_view> keep = items(keep_header);
  if (keep.size() > blobs.size()) return malformed();
  for (std::string_view id : keep)
    if (!id.empty() && !valid_blob_id(id)) return malformed();
  struct Named {
    std::size_t index;
    SharedBytes bytes;
  };
  const std::vector<std::string_view> kept = items(kept_header);
  const std::size_t total = blobs.size() + kept.size();
  std::vector<Named> named;
  named.reserve(kept.size());
  for (std::string_view item : kept) {
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 9) return malformed();
    std::size_t index = 0;
    for (char c : item.substr(0, colon)) {
      if (c < '0' || c > '9') return malformed();
      index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    const std::string id(item.substr(colon + 1));
    if (!valid_blob_id(id) || index >= total || (!named.empty() && index <= named.back().index)) return malformed();
    // The body's own blobs fill the indices before this one that no earlier item names.
    if (index - named.size() > blobs.size()) return malformed();
    // Looked up before anything is kept: a request never names what it sends itself.
    auto bytes = store.find(id);
    if (!bytes) return fail(kept_blob_gone_text());
    named.push_back({index, std::move(*bytes)});
  }
  // A kept blob shares the body it came in when the body holds little besides the kept blobs;
  // otherwise each is copied out, so keeping it does not hold the rest. Either way the store
  // counts what the blob keeps alive.
  std::size_t kept_size = 0, kept_count = 0, all_size = 0;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    all_size += blobs[i].size();
    if (i >= keep.size() || keep[i].empty()) continue;
    kept_size += blobs[i].size();
    ++kept_count;
  }
  const std::size_t body = std::max(body_bytes, all_size);
  const bool share = body - kept_size <= std::max(SHARE_SLACK, kept_size / 16);
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (keep[i].empty()) continue;
    const std::string id(keep[i]);
    const std::size_t held = share ? blobs[i].size() + (body - kept_size) / kept_count : blobs[i].size();
    const std::uint64_t at = generation ? *generation : store.generation();
    store.keep(at, id, share ? blobs[i] : SharedBytes(blobs[i].to_vector()), held);
  }
  if (named.empty()) return {};
  std::vector<SharedBytes> all;
  all.reserve(total);
  std::size_t own = 0;
  for (Named& n : named) {
    while (all.size() < n.index) all.push_back(std::move(blobs[own++]));
    all.push_back(std::move(n.bytes));
  }
  while (own < blobs.size()) all.push_back(std::move(blobs[own++]));
  blobs = std::move(all);
  return {};
}

}  // namespace pagemint::shell
