#pragma once
// Small image files made in memory by the tests, one writer per format.

#include <cstdint>
#include <vector>

#include "image/image.hpp"

namespace pagemint::image::testing_fixtures {

using Bytes = std::vector<std::uint8_t>;

// A width x height image whose every pixel differs from its neighbours; alpha (if any) varies too.
Image pattern(std::uint32_t width, std::uint32_t height, std::uint8_t channels);

Bytes write_jpeg(const Image& rgb, int quality = 100, bool progressive = false);
Bytes write_webp_lossless(const Image& img);  // 3 or 4 channels
// Palette GIF: each distinct RGB colour gets an index; `transparent_rgb` pixels (if given) are
// written with the transparent index.
Bytes write_gif(const Image& rgb, bool interlace = false, const std::uint8_t* transparent_rgb = nullptr);
// A GIF of several frames on a screen of the given size, each frame at its own offset.
struct GifFrame {
  std::uint32_t left, top;
  Image rgb;
};
Bytes write_gif_frames(std::uint32_t screen_width, std::uint32_t screen_height, const std::vector<GifFrame>& frames);
Bytes write_tiff(const Image& img, std::uint16_t orientation = 1);  // 3 or 4 channels, uncompressed
// The JPEG with an Exif block (APP1 right after the start marker) holding the orientation tag,
// in little- or big-endian byte order.
Bytes with_exif_orientation(const Bytes& jpeg, std::uint16_t orientation, bool big_endian = false);
// A picture of four flat quadrants, red top left, green top right, blue bottom left, black bottom
// right: where each lands shows how a picture was turned.
Image quadrants(std::uint32_t width, std::uint32_t height);
Bytes write_bmp24(const Image& rgb, bool top_down = false);
Bytes write_bmp32(const Image& rgba);  // BI_BITFIELDS with an alpha mask (V4 header)
Bytes write_bmp8(const Image& rgb);    // palette of the image's colours
// An icon with one 24-bit DIB entry whose AND mask hides the pixels where `hidden` is non-zero.
Bytes write_ico_dib24(const Image& rgb, const std::vector<std::uint8_t>& hidden);
Bytes write_ico_png(const Image& img);

}  // namespace pagemint::image::testing_fixtures
