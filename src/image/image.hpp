#pragma once
// Raster images in memory: decoding of image files (format recognised from the leading bytes),
// conversion between 8-bit layouts, resampling, PNG and JPEG encoding, and reduced previews of
// large photos.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pagemint::image {

// An 8-bit image, rows top to bottom, channels interleaved.
// channels: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA (straight, not premultiplied, alpha).
// pixels.size() == width * height * channels.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 0;
  std::vector<std::uint8_t> pixels;

  bool has_alpha() const { return channels == 2 || channels == 4; }
  bool operator==(const Image&) const = default;
};

enum class Format { png, jpeg, gif, webp, bmp, ico, tiff };

// Largest pixel buffer a decoder may allocate for one image: 512 MiB.
inline constexpr std::uint64_t MAX_DECODE_BYTES = 512ull * 1024 * 1024;

// Decoded pixels the whole process may hold at once, and how long a decoding waits for room
// before it gives up.
inline constexpr std::uint64_t DECODE_BUDGET_BYTES = 1024ull * 1024 * 1024;
inline constexpr std::chrono::milliseconds DECODE_BUDGET_WAIT{45'000};

// A share of the decoding budget, given back when it ends. A thread that holds one needs no
// other: further reservations on it are empty leases, so nested decodings never wait for
// themselves.
class DecodeLease {
 public:
  DecodeLease() = default;
  DecodeLease(DecodeLease&& other) noexcept;
  DecodeLease& operator=(DecodeLease&& other) noexcept;
  DecodeLease(const DecodeLease&) = delete;
  DecodeLease& operator=(const DecodeLease&) = delete;
  ~DecodeLease();
  std::uint64_t bytes() const { return bytes_; }

 private:
  friend Result<DecodeLease> reserve_decode_memory(std::uint64_t bytes);
  void release();
  std::uint64_t bytes_ = 0;
  std::thread::id owner_;
  bool held_ = false;
};

// Waits until `bytes` fit beside what other decodings hold (a need larger than the whole budget
// waits until nothing else is held), or fails with a sentence saying memory is spent.
Result<DecodeLease> reserve_decode_memory(std::uint64_t bytes);
// What the leases hold now, in bytes.
std::uint64_t decode_memory_in_use();
// Sets the budget and the wait (the defaults above serve the application; tests set small ones).
void set_decode_budget(std::uint64_t total_bytes, std::chrono::milliseconds wait);

// Bytes a decoding of this file holds at its peak, from its header; 0 when the header says nothing.
std::uint64_t estimate_decode_bytes(std::span<const std::uint8_t> bytes);
// The same for decode_image_for_target with this target: a PNG it reduces while reading holds a
// row and the reduced picture only.
std::uint64_t estimate_decode_bytes_for_target(std::span<const std::uint8_t> bytes, std::uint32_t target_width,
                                               std::uint32_t target_height);

// Recognises the format from at most the first 16 bytes; none when no known signature matches.
std::optional<Format> sniff_format(std::span<const std::uint8_t> bytes);

// Lower-case name of a format ("png", "jpeg", ...), for messages.
std::string_view format_name(Format format);

// Decodes the first image (frame, page) of an image file in any of the formats above into an 8-bit
// image: 3 channels, or 4 when the file carries transparency. Grey is spread over three channels;
// 16-bit and other depths are scaled to 8 bits. A recorded orientation (the Exif tag of a JPEG,
// the TIFF tag) is applied, so the picture stands as it is meant to be seen. The decoded size is checked against
// MAX_DECODE_BYTES before any pixel buffer is allocated.
// Fails with a sentence naming the problem: "Unsupported image format", a decoder's reason, or
// "Image of {w}x{h} pixels needs more than 512 MiB to decode".
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

// An image's pixel size as its file header declares it, turned by its recorded orientation as
// decode_image turns it, without decoding any pixel; none for data that is no image the decoders
// know or a header that cannot be read.
struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};
std::optional<ImageSize> peek_size(std::span<const std::uint8_t> bytes);

// As decode_image, for an image that will be resampled to target_width x target_height: a large
// one comes out reduced, and `scale` (when given) is set to the factor it was reduced by (1 when
// it was decoded whole), so that the resampling can take it as the whole picture at that scale
// (resize_lanczos3 with the picture's size times `scale`). A JPEG at least four times the target
// on both axes is decoded at a reduced scale of the decoder (1/2 down to 1/8), the smallest that
// keeps it at least twice the target, which is many times faster than decoding every pixel. Any
// other format at least eight times the target on both axes is reduced by the largest whole
// factor that keeps it at least four times the target, by block means (see decode_png_reduced),
// the blocks cut short at its right and bottom edges kept: a PNG a row at a time as it is read,
// the others once decoded. Resampled from there, the printed pixels are within a step of rounding
// of those resampled from the whole picture. The refusals (format, damage, the 512 MiB limit of
// the whole image) are those of decode_image.
Result<Image> decode_image_for_target(std::span<const std::uint8_t> bytes, std::uint32_t target_width,
                                      std::uint32_t target_height, double* scale = nullptr);

// An opaque, non-interlaced PNG reduced by the whole factor `k`: each pixel of the RGB result the
// mean of a k x k block of the picture (the blocks cut off at its right and bottom edges left
// out), read a row at a time, so that only a row of the picture is ever held (an interlaced one is
// decoded whole, as decode_image decodes it). Fails for pictures
// with transparency, a `k` of 0 or beyond either side, and with the decoder's
// reasons as decode_image does.
Result<Image> decode_png_reduced(std::span<const std::uint8_t> bytes, std::uint32_t k);

// Header facts of a PNG file without decoding its pixels. color_type uses the PNG numbers
// (0 grey, 2 RGB, 3 indexed, 4 grey + alpha, 6 RGBA); bit_depth is 1, 2, 4, 8 or 16.
struct PngInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t color_type = 0;
  std::uint8_t bit_depth = 0;
};
Result<PngInfo> read_png_info(std::span<const std::uint8_t> bytes);

// The header facts and what the chunks before the image data say about how the pixels look, as
// the decoder reads them (an ancillary chunk whose checksum is wrong is passed over); reads those
// chunks, still no pixel. Fails as read_png_info.
struct PngLook {
  PngInfo info;
  bool transparency = false;   // a tRNS chunk
  bool colour_chunks = false;  // an iCCP (colour profile) or gAMA (gamma) chunk
};
Result<PngLook> read_png_look(std::span<const std::uint8_t> bytes);

// Refuses an SVG document whose embedded pictures (data: addresses, also inside nested SVG
// pictures) together need more than MAX_DECODE_BYTES once decoded, or one of which does not tell
// its size in its header, before a renderer decodes them. Fails with a phrase naming why.
Result<void> check_svg_embedded_pictures(std::string_view svg);

// Layout conversions of an 8-bit image of 1 to 4 channels. to_rgb drops alpha without blending
// (transparent areas keep the colour stored in them); to_rgba makes missing alpha opaque.
Image to_rgb(const Image& image);
Image to_rgba(const Image& image);

// Encodes an 8-bit RGB (3 channels) or RGBA (4 channels) image as a complete PNG file.
// Fails with the encoder's reason for other channel counts, empty sizes or inconsistent buffers.
Result<std::vector<std::uint8_t>> encode_png(const Image& image);

// Encodes an 8-bit grey (1 channel) or RGB (3 channels) image as a JPEG of quality 90 (4:2:0 for
// RGB), with `segments` (whole marker segments) spliced in right after its start marker; empty for
// other channel counts, empty sizes, inconsistent buffers or when the encoder fails.
std::vector<std::uint8_t> encode_jpeg(const Image& image, std::string_view segments = {});

// A reduced copy of a large photo for a screen to draw from, as a JPEG.
// jpeg_preview: decoded at the strongest of the decoder's reductions (1/2 down to 1/8) that keeps
// `side` pixels or more on its longer side, and resampled to `side` when that is over a quarter
// more; the photo's Exif (its orientation) and colour profile (APP1, APP2) are kept, so that it
// shows as the photo does. Empty when it is no JPEG, is CMYK, is too small to reduce, or cannot be
// decoded.
std::vector<std::uint8_t> jpeg_preview(std::span<const std::uint8_t> jpeg, std::uint32_t side);
// png_preview: an opaque PNG in plain sRGB reduced by the largest whole factor that keeps `side`
// (block means, see decode_png_reduced), then resampled as a JPEG's is; empty when it has
// transparency or colour chunks (iCCP, gAMA), is too small to reduce by a factor of two, or cannot
// be decoded.
std::vector<std::uint8_t> png_preview(std::span<const std::uint8_t> png, std::uint32_t side);

// Nearest-neighbour resampling to new_width x new_height (each sampled from the source pixel under
// the target pixel's centre). An empty source gives a zero-filled image of the new size.
Image resize_nearest(const Image& image, std::uint32_t new_width, std::uint32_t new_height);

// Separable two-pass Lanczos resampling with 3 lobes, the window widened by the reduction factor
// when shrinking; colour is weighted by alpha so transparent pixels do not bleed. The same size
// gives a copy; an empty source gives a zero-filled (fully transparent) image of the new size.
// Fails when the result would exceed MAX_DECODE_BYTES.
Result<Image> resize_lanczos3(const Image& image, std::uint32_t new_width, std::uint32_t new_height);
// The same for an image whose pixels span only source_width x source_height of its own pixels (at
// least all but its last column and row), as a reduced decode leaves a picture whose last block
// was cut short (decode_image_for_target): the result covers just that span.
Result<Image> resize_lanczos3(const Image& image, std::uint32_t new_width, std::uint32_t new_height,
                              double source_width, double source_height);

}  // namespace pagemint::image
