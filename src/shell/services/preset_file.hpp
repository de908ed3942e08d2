#pragma once
// A template preset file in the form the page opens it from: its JSON text with the pictures and
// logos taken out, and their bytes beside it. A design's photos are most of such a file (Base64
// texts and lists of numbers); the page then parses only the small rest, and the bytes reach it
// as they are instead of as text.
//
// The text is scanned with json::Reader, without a tree (escaped lone surrogates taken, as the
// page's parser takes them): once, its photos' Base64 decoded on other threads beside the scan
// (their texts only delimited by the scan); a second time, every byte checked on the way, when a
// photo's text is anything but plain Base64 or the file is no JSON. Only values at these places are taken out:
//   template.imageElements[i].image_data_base64      a Base64 text, decoded
//   template.qrCode.options.logo_data                a list of integers 0..255
//   template.qrCodeElements[i].options.logo_data     likewise
// and only when their bytes are beyond doubt (a text with no escapes that is valid Base64 and not
// empty, a list of plain integer literals 0..255). A photo whose leading bytes are no picture the
// image decoders recognise is taken out as no bytes, which the page refuses as it refuses an empty
// image ("Invalid template preset file format"). Everything else is copied as it is, repeated
// names included, so the page's parse and checks see what they would have seen in the file and
// refuse it with their own texts. A file that is not valid JSON, not UTF-8, or that holds the
// placeholder's own member name comes back whole, for the page to read and refuse as before.
//
// A large JPEG photo also gets a preview for the canvas to draw from (image::jpeg_preview: decoded
// at a reduced scale, far cheaper than a full decode, its Exif and colour profile kept so that it
// shows as the photo does). A large opaque PNG in plain sRGB gets one too (image::png_preview:
// reduced by a whole factor, as a JPEG). Its placeholder is then
// {"\u0000bytes":i,"\u0000preview":i+1}; blob i+1 is empty when no preview could be made. The
// paper and the saved file use the photo's own bytes only.
//
// How large a preview is: when the page tells the canvas's scale and the image element has a
// width or a height, just what its place on the canvas needs (placed_side_px); otherwise at least
// PREVIEW_SIDE on its longer side.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagemint::shell::services {

// The shortest longer side of a photo's preview, in pixels; a photo that cannot be reduced to a
// smaller size that is still at least this gets none.
inline constexpr std::uint32_t PREVIEW_SIDE = 1024;
// Photos smaller than this, in bytes, get no preview.
inline constexpr std::size_t PREVIEW_MIN_BYTES = std::size_t{256} << 10;

// The largest preset file read, as the page's text reader allows.
inline constexpr std::size_t MAX_PRESET_FILE_BYTES = std::size_t{256} << 20;

struct SplitPreset {
  // UTF-8 JSON text: the file's text (less a leading byte order mark) where each taken value is
  // replaced by {"\u0000bytes":i}; or the whole file, unchanged, when `whole`.
  std::string json;
  std::vector<std::vector<std::uint8_t>> blobs;
  // The blobs that are photos with a preview slot right after them.
  std::vector<std::size_t> previews;
  bool whole = false;
};

// `px_per_mm`: the canvas's device pixels per millimetre of the page; 0 when not known.
SplitPreset split_preset(std::string_view file, double px_per_mm = 0);

// Previews sized by their place are this many pixels apart on their longer side, and at most
// MAX_PLACED_STEPS steps long.
inline constexpr std::uint32_t PLACED_SIDE_STEP = 128;
inline constexpr std::uint32_t MAX_PLACED_STEPS = 512;

// The longer side, in pixels, of a copy of a photo of `seen_width` x `seen_height` pixels (as it
// stands, its orientation applied) that is sharp where it is drawn: `width_mm` and `height_mm`
// wide and tall (one of them none: the photo's own aspect gives it) at `px_per_mm`; rounded up to
// a multiple of PLACED_SIDE_STEP. 0 when the place does not say it (neither size, a size or scale
// that is not positive and finite, an empty photo). The canvas sizes its copies by the same rule.
std::uint32_t placed_side_px(std::optional<double> width_mm, std::optional<double> height_mm, std::uint32_t seen_width,
                             std::uint32_t seen_height, double px_per_mm);

// The split form as one body, laid out as the invoke channel's split requests are (little-endian):
// u32 JSON length, u32 blob count, u32 length of each blob, the JSON text, the blobs in order;
// after `prefix`.
std::string split_preset_body(const SplitPreset& preset, std::string_view prefix = {});

// The bytes of a Base64 text as the page's decoder reads it: blanks (space, tab, line feed, form
// feed, carriage return) skipped, padding optional; nothing for a text it would refuse.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace pagemint::shell::services
