#pragma once
// The per-format decoders behind decode_image. Each answers an 8-bit RGB or RGBA image.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// A picture of width x height pixels reduced by the whole factor k while its rows are fed top to
// bottom: each result pixel is the mean, rounded, of its k x k block; with alpha (4 channels in)
// the colour is weighted by it, as the resampler weights it, and the block's mean alpha kept. With
// `cover`, the blocks cut short at the right and bottom edges are kept too (ceil(width / k) x
// ceil(height / k) pixels), so the result stands for the whole picture at 1 / k of its size;
// otherwise they are left out (width / k x height / k, rounded down). Rows of 1 (grey), 3 (RGB) or
// 4 (RGBA) channels; the result has 3 channels, or 4 with alpha. k is at least 1 and the result
// not empty.
class BlockMeans {
 public:
  BlockMeans(std::uint32_t width, std::uint32_t height, std::uint32_t k, bool cover, std::uint8_t channels);
  // The next row, `width` pixels of `channels` bytes.
  void add_row(const std::uint8_t* row);
  // The result, once every row was added.
  Image take() { return std::move(out_); }

 private:
  void flush();
  std::uint32_t width_, height_, k_;
  std::uint8_t channels_;
  std::vector<std::uint64_t> sums_;  // per result column: colour sums (weighted), then alpha
  std::uint32_t y_ = 0;
  Image out_;
};

// The picture reduced as BlockMeans reduces it.
Image reduce_blocks(const Image& image, std::uint32_t k, bool cover);

// A PNG reduced by BlockMeans a row at a time, so that only a row of it is ever held (an
// interlaced one is decoded whole first): 3 channels, or 4 when it has transparency, as
// decode_png gives. Refuses what decode_png refuses, and a k of 0 or one that leaves nothing.
Result<Image> decode_png_blocks(std::span<const std::uint8_t> bytes, std::uint32_t k, bool cover);

// Drops the alpha channel of an RGBA image when every pixel is opaque.
void drop_opaque_alpha(Image& image);

}  // namespace pagemint::image::detail
