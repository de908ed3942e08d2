#pragma once
// The per-format decoders behind decode_image. Each answers an 8-bit RGB or RGBA image.

#include <cstdint>
#include <optional>
#include <span>

#include "image/image.hpp"

namespace pagemint::image::detail {

// Fails unless width x height pixels of `bytes_per_pixel` bytes fit in MAX_DECODE_BYTES; also
// refuses an empty size. Call before allocating any pixel buffer.
Result<void> check_decode_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel);

// An image of the given size and channel count with its buffer allocated (size checked first).
Result<Image> make_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels);

Result<Image> decode_png(std::span<const std::uint8_t> bytes);
// With a minimum size, a JPEG at least twice as large is decoded at a reduced scale of the
// decoder (1/2 down to 1/8) that keeps it at least twice that size.
Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint32_t min_width = 0,
                          std::uint32_t min_height = 0);
Result<Image> decode_gif(std::span<const std::uint8_t> bytes);
Result<Image> decode_webp(std::span<const std::uint8_t> bytes);
Result<Image> decode_bmp(std::span<const std::uint8_t> bytes);
Result<Image> decode_ico(std::span<const std::uint8_t> bytes);
Result<Image> decode_tiff(std::span<const std::uint8_t> bytes);

// Where, in an icon's directory of `count` entries (all within `ico`), the entry sits that the
// decoder takes: the largest, the deeper one on a tie.
std::size_t ico_best_entry(std::span<const std::uint8_t> ico, std::uint16_t count);

// What the first directory of a TIFF structure (a TIFF file, or the Exif block of a JPEG) says
// about size and orientation; none when it is no TIFF structure.
struct TiffHeaderFacts {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t orientation = 1;  // 1 to 8, as the Exif and TIFF tag numbers them
};
std::optional<TiffHeaderFacts> read_tiff_header(std::span<const std::uint8_t> tiff);
// The same facts of a TIFF file as its decoder reads them (through libtiff).
std::optional<TiffHeaderFacts> tiff_header(std::span<const std::uint8_t> tiff);

// The Exif orientation of a JPEG file, 1 (as stored) when it has none or an invalid one.
std::uint8_t jpeg_orientation(std::span<const std::uint8_t> jpeg);

// Turns and mirrors stored pixels into the picture as seen: orientations 5 to 8 swap width and
// height.
Image apply_orientation(Image image, std::uint8_t orientation);

// Drops the alpha channel of an RGBA image when every pixel is opaque.
void drop_opaque_alpha(Image& image);

}  // namespace pagemint::image::detail
