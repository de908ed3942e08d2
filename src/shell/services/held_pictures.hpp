#pragma once
// Photos that stay in the shell while the page opens a design from their previews.
//
// Moving a design's photos to the page is most of the time an open takes (tens of megabytes,
// at what the webview carries per second), and the canvas draws from the previews anyway. So a
// photo that got a preview goes out first as its head only (the bytes before its image data:
// enough for the page to tell its type and pixel size), and the page takes the rest in a second
// read of the same file, made while the user already sees the design. The paper and a saved file
// wait for those bytes; nothing is written from a head.
//
// The split body then ends with (little-endian):
//   u32 held count, for each: u32 blob index, u32 the photo's whole length;
//   u32 ticket length, the ticket (ASCII).
// The second read answers the split body of the held photos in that order, with an empty text.

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/services/preset_file.hpp"

namespace pagemint::shell::services {

struct HeldPicture {
  std::uint32_t blob = 0;                // its index among the split's blobs
  std::vector<std::uint8_t> bytes;       // the whole photo
};

// How many leading bytes of a photo the page gets while the rest is held: a JPEG's up to its
// first scan, a PNG's signature and header chunk. 0 for anything else, or a head too long to be
// worth holding the rest for.
std::size_t picture_head_size(const std::vector<std::uint8_t>& bytes);

// Takes the photos that got a preview out of `split`, leaving their heads in their blobs.
std::vector<HeldPicture> hold_previewed(SplitPreset& split);

// The trailer described above, appended to a split body.
void append_held_trailer(std::string& body, const std::vector<HeldPicture>& held, std::string_view ticket);

// The held photos as the second read answers them: a split body with an empty text.
std::string held_body(std::vector<HeldPicture> held, std::string_view prefix = {});

class HeldPictures {
 public:
  explicit HeldPictures(std::size_t capacity_bytes);

  // A new ticket; empty when the system has no random source (then nothing can be held).
  static std::string new_ticket();
  // Holds `held` under `ticket` for the page that read `path`, dropping the oldest files' photos
  // beyond the capacity.
  void hold(std::string ticket, std::string path, std::vector<HeldPicture> held);
  // The photos held under `ticket` for `path`, given up by the store; none when not held.
  std::optional<std::vector<HeldPicture>> take(std::string_view ticket, std::string_view path);
  // The page that was to take them is gone.
  void clear();
  std::size_t bytes_held() const;

 private:
  struct Entry {
    std::string ticket;
    std::string path;
    std::vector<HeldPicture> pictures;
    std::size_t bytes = 0;
  };
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // oldest first
  std::size_t held_ = 0;
};

// The process's store: 512 MiB, two of the largest files the page opens.
HeldPictures& held_pictures();

// What the second read answers when the photos are no longer held.
std::string pictures_gone_text(std::string_view path);

}  // namespace pagemint::shell::services
