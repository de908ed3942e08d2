#include "shell/kept_blobs.hpp"

#include <algorithm>

namespace pagemint::shell {

namespace {

constexpr std::size_t MAX_ID = 64;
constexpr std::size_t KEPT_CAPACITY = std::size_t{128} << 20;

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

KeptBlobs::KeptBlobs(std::size_t capacity_bytes) : capacity_(capacity_bytes) {}

void KeptBlobs::keep(const std::string& id, SharedBytes bytes) {
  if (bytes.size() > capacity_) return;
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(id); it != entries_.end()) {
    held_ -= it->second.bytes.size();
    ages_.erase(it->second.age);
    entries_.erase(it);
  }
  while (held_ + bytes.size() > capacity_ && !ages_.empty()) {
    auto oldest = entries_.find(ages_.back());
    held_ -= oldest->second.bytes.size();
    entries_.erase(oldest);
    ages_.pop_back();
  }
  ages_.push_front(id);
  held_ += bytes.size();
  entries_.emplace(id, Entry{std::move(bytes), ages_.begin()});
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

std::size_t KeptBlobs::found_count() const {
  std::lock_guard lock(mutex_);
  return found_;
}

void KeptBlobs::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  ages_.clear();
  held_ = 0;
}

KeptBlobs& kept_blobs() {
  static KeptBlobs store(KEPT_CAPACITY);
  return store;
}

Result<void> resolve_kept_blobs(KeptBlobs& store, std::string_view keep_header, std::string_view kept_header,
                                std::vector<SharedBytes>& blobs) {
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
  // A kept blob shares the body it came in. Where the body's other blobs outweigh the kept
  // ones, those are copied out, so keeping them does not hold the rest.
  std::size_t kept_size = 0, body_size = 0;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    body_size += blobs[i].size();
    if (i < keep.size() && !keep[i].empty()) kept_size += blobs[i].size();
  }
  const bool copy_out = body_size - kept_size > kept_size;
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (keep[i].empty()) continue;
    store.keep(std::string(keep[i]), copy_out ? SharedBytes(blobs[i].to_vector()) : blobs[i]);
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
