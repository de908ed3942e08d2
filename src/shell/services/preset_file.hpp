#pragma once
// A template preset file in the form the page opens it from: its JSON text with the pictures and
// logos taken out, and their bytes beside it. A design's photos are most of such a file (Base64
// texts and lists of numbers); the page then parses only the small rest, and the bytes reach it
// as they are instead of as text.
//
// The text is scanned once, without a tree. Only values at these places are taken out:
//   template.imageElements[i].image_data_base64      a Base64 text, decoded
//   template.qrCode.options.logo_data                a list of integers 0..255
//   template.qrCodeElements[i].options.logo_data     likewise
// and only when their bytes are beyond doubt (a text with no escapes that is valid Base64 and not
// empty, a list of plain integer literals 0..255); everything else is copied as it is, repeated
// names included, so the page's parse and checks see what they would have seen in the file and
// refuse it with their own texts. A file that is not valid JSON, not UTF-8, or that holds the
// placeholder's own member name comes back whole, for the page to read and refuse as before.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pagemint::shell::services {

// The largest preset file read, as the page's text reader allows.
inline constexpr std::size_t MAX_PRESET_FILE_BYTES = std::size_t{256} << 20;

struct SplitPreset {
  // UTF-8 JSON text: the file's text (less a leading byte order mark) where each taken value is
  // replaced by {"\u0000bytes":i}; or the whole file, unchanged, when `whole`.
  std::string json;
  std::vector<std::vector<std::uint8_t>> blobs;
  bool whole = false;
};

SplitPreset split_preset(std::string_view file);

// The split form as one body, laid out as the invoke channel's split requests are (little-endian):
// u32 JSON length, u32 blob count, u32 length of each blob, the JSON text, the blobs in order;
// after `prefix`.
std::string split_preset_body(const SplitPreset& preset, std::string_view prefix = {});

// The bytes of a Base64 text as the page's decoder reads it: blanks (space, tab, line feed, form
// feed, carriage return) skipped, padding optional; nothing for a text it would refuse.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace pagemint::shell::services
