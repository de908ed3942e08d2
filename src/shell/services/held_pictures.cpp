/*
 * Keeps the full bytes of a preset's previewed photos in this process, while the preset answer
 * carries only each photo's head: a PNG signature with its IHDR chunk, or a JPEG's segments up to
 * its first scan. hold_previewed cuts the heads and hands back the full bytes, and
 * append_held_trailer records which blobs were cut, their full sizes and a random ticket.
 * HeldPictures stores entries under ticket and path behind a mutex, evicting the oldest when the
 * byte capacity is exceeded. take gives an entry back once, for the same ticket and path, and
 * held_body turns it into an answer body.
 */
#include "shell/services/held_pictures.hpp"

#include <cstring>
#include <utility>

#include "shell/invoke_channel.hpp"

namespace pagemint::shell::services {

namespace {

// A head longer than this (a JPEG with a large embedded thumbnail or profile) is sent whole.
constexpr std::size_t MAX_HEAD = std::size_t{1} << 20;

// Little-endian, low byte first: 300 is written as 2C 01 00 00.
void put_le32(std::string& out, std::size_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace

std::size_t picture_head_size(const std::vector<std::uint8_t>& b) {
  const std::size_t n = b.size();
  // 33 bytes is the 8-byte signature plus the IHDR chunk: 4 length, 4 type, 13 data, 4 CRC.
  if (n >= 33 && b[0] == 0x89 && std::memcmp(b.data() + 1, "PNG\r\n\x1a\n", 7) == 0 &&
      std::memcmp(b.data() + 12, "IHDR", 4) == 0) {
    return 33;
  }
  // Zero means no head was found, and the photo then stays whole in the answer.
  if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return 0;
  std::size_t i = 2;
  // Each segment is FF, a marker byte, and a big-endian length that counts its own two bytes; the
  // walk gives up past MAX_HEAD.
  while (i + 4 <= n && i <= MAX_HEAD) {
    if (b[i] != 0xFF) return 0;
    const std::uint8_t marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xDA) return i;  // the first scan: the image data starts here
    // End-of-image, restart and TEM markers carry no length, so meeting one before a scan ends the
    // search with no head.
    if (marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) return 0;
    // For FF E0 00 10 the length is 16 and i moves on by 18.
    const std::size_t length = std::size_t{b[i + 2]} << 8 | b[i + 3];
    if (length < 2) return 0;
    i += 2 + length;
  }
  return 0;
}

std::vector<HeldPicture> hold_previewed(SplitPreset& split) {
  std::vector<HeldPicture> held;
  for (const std::size_t i : split.previews) {
    if (i + 1 >= split.blobs.size() || split.blobs[i + 1].empty()) continue;  // drawn from its bytes
    auto& photo = split.blobs[i];
    const std::size_t head = picture_head_size(photo);
    // Skipped when there is no head, when the head already covers the whole photo, or when its
    // size would not fit the trailer's 32-bit field.
    if (head == 0 || head >= photo.size() || photo.size() > UINT32_MAX) continue;
    HeldPicture picture{static_cast<std::uint32_t>(i), std::move(photo)};
    // The full bytes move into the held picture first; the blob left in the answer is cut down to
    // its head.
    photo.assign(picture.bytes.begin(), picture.bytes.begin() + static_cast<std::ptrdiff_t>(head));
    held.push_back(std::move(picture));
  }
  return held;
}

// All fields are 32-bit little-endian: the count, then a blob index and full size for each
// picture, then the ticket's length and the ticket itself.
void append_held_trailer(std::string& body, const std::vector<HeldPicture>& held, std::string_view ticket) {
  put_le32(body, held.size());
  for (const HeldPicture& p : held) {
    put_le32(body, p.blob);
    put_le32(body, p.bytes.size());
  }
  put_le32(body, ticket.size());
  body.append(ticket);
}

std::string held_body(std::vector<HeldPicture> held, std::string_view prefix) {
  SplitPreset photos;
  photos.blobs.reserve(held.size());
  for (HeldPicture& p : held) photos.blobs.push_back(std::move(p.bytes));
  return split_preset_body(photos, prefix);
}

HeldPictures::HeldPictures(std::size_t capacity_bytes) : capacity_(capacity_bytes) {}

std::string HeldPictures::new_ticket() { return random_hex(16); }  // 128 bits

void HeldPictures::hold(std::string ticket, std::string path, std::vector<HeldPicture> held) {
  Entry entry{std::move(ticket), std::move(path), std::move(held), 0};
  for (const HeldPicture& p : entry.pictures) entry.bytes += p.bytes.size();
  std::lock_guard lock(mutex_);
  // Oldest entries go first until the new one fits; an entry larger than the whole capacity is
  // still kept once all others are gone.
  while (!entries_.empty() && held_ + entry.bytes > capacity_) {
    held_ -= entries_.front().bytes;
    entries_.pop_front();
  }
  held_ += entry.bytes;
  entries_.push_back(std::move(entry));
}

std::optional<std::vector<HeldPicture>> HeldPictures::take(std::string_view ticket, std::string_view path) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->ticket != ticket) continue;
    // A wrong path returns nothing but leaves the entry held for its own file.
    if (it->path != path) return std::nullopt;  // a ticket is good for its own file only
    std::vector<HeldPicture> pictures = std::move(it->pictures);
    held_ -= it->bytes;
    // Erased on success, so each ticket can be taken at most once.
    entries_.erase(it);
    return pictures;
  }
  return std::nullopt;
}

void HeldPictures::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  held_ = 0;
}

std::size_t HeldPictures::bytes_held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

HeldPictures& held_pictures() {
  // A capacity of 512 MiB, shared by every caller.
  static HeldPictures store(std::size_t{512} << 20);
  return store;
}

std::string pictures_gone_text(std::string_view path) {
  return "Failed to read file " + std::string(path) + ": its pictures are no longer held";
}

}  // namespace pagemint::shell::services
