// JPEG encoding and the reduced previews of large photos.

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "image/fixtures.hpp"
#include "image/image.hpp"

namespace pagemint::image {
namespace {

using testing_fixtures::Bytes;

// A noisy picture on a gradient, which a JPEG cannot make small.
Image noise(std::uint32_t w, std::uint32_t h, std::uint8_t channels) {
  Image img{w, h, channels, {}};
  img.pixels.resize(std::size_t{w} * h * channels);
  std::mt19937 rng(3);
  for (std::size_t i = 0; i < img.pixels.size(); ++i)
    img.pixels[i] = static_cast<std::uint8_t>((i / channels % w) * 255 / w + rng() % 64);
  return img;
}

// A JPEG of the given size turned by its Exif (orientation 6).
Bytes photo(std::uint32_t w, std::uint32_t h) {
  return testing_fixtures::with_exif_orientation(testing_fixtures::write_jpeg(noise(w, h, 3), 95), 6);
}

struct JpegHeader {
  int width = 0, height = 0, subsampling = -1, colorspace = -1;
};
JpegHeader jpeg_header(const Bytes& jpeg) {
  JpegHeader h;
  tjhandle tj = tjInitDecompress();
  EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &h.width, &h.height,
                                &h.subsampling, &h.colorspace),
            0);
  tjDestroy(tj);
  return h;
}

bool holds(const Bytes& bytes, std::string_view text) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find(text) != std::string::npos;
}

TEST(JpegEncoding, GreyAndRgbWithSegmentsAfterTheStart) {
  const std::string segment("\xFF\xE1\x00\x08" "Exif\0\0", 10);
  const Bytes rgb = encode_jpeg(noise(64, 48, 3), segment);
  ASSERT_FALSE(rgb.empty());
  EXPECT_EQ(std::string(rgb.begin() + 2, rgb.begin() + 12), segment);
  const JpegHeader h = jpeg_header(rgb);
  EXPECT_EQ(std::pair(h.width, h.height), std::pair(64, 48));
  EXPECT_EQ(h.subsampling, TJSAMP_420);
  const Bytes grey = encode_jpeg(noise(10, 7, 1));
  EXPECT_EQ(jpeg_header(grey).colorspace, TJCS_GRAY);
  // Alpha has no place in a JPEG; nor has a buffer that does not match its size.
  EXPECT_TRUE(encode_jpeg(noise(8, 8, 4)).empty());
  EXPECT_TRUE(encode_jpeg(Image{8, 8, 3, Bytes(10)}).empty());
  EXPECT_TRUE(encode_jpeg(Image{0, 8, 3, {}}).empty());
}

TEST(Previews, AJpegIsReducedByTheDecoderAndKeepsItsExif) {
  const Bytes big = photo(2400, 1600);
  struct Case {
    const char* name;
    std::uint32_t side;
    std::pair<int, int> size;
  };
  const Case cases[] = {
      {"the_strongest_reduction_that_keeps_the_side", 1024, {1200, 800}},
      {"within_a_quarter_kept_as_decoded", 256, {300, 200}},
      {"beyond_a_quarter_resampled_to_the_side", 128, {128, 85}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes preview = jpeg_preview(big, c.side);
    ASSERT_FALSE(preview.empty());
    const JpegHeader h = jpeg_header(preview);
    EXPECT_EQ(std::pair(h.width, h.height), c.size);
    EXPECT_TRUE(holds(preview, "Exif"));
    EXPECT_LT(preview.size(), big.size() / 2);
  }
  // Nothing that is not a JPEG, or cannot be reduced past the side, gets one.
  EXPECT_TRUE(jpeg_preview(Bytes{0x89, 0x50, 0x4E, 0x47}, 1024).empty());
  EXPECT_TRUE(jpeg_preview(photo(1100, 300), 1024).empty());
  EXPECT_TRUE(jpeg_preview(Bytes(big.begin(), big.begin() + 200), 1024).empty());
}

// A noisy PNG of the given size, colour type 2 (RGB) or 6 (RGBA).
Bytes png(std::uint32_t w, std::uint32_t h, std::uint8_t color_type) {
  Image pixels{w, h, static_cast<std::uint8_t>(color_type == 6 ? 4 : 3), {}};
  pixels.pixels.resize(std::size_t{w} * h * pixels.channels);
  std::mt19937 rng(9);
  for (auto& p : pixels.pixels) p = static_cast<std::uint8_t>(rng());
  auto encoded = encode_png(pixels);
  EXPECT_TRUE(encoded) << encoded.error().message;
  return encoded ? *encoded : Bytes{};
}

TEST(Previews, AnOpaquePngIsReducedByAWholeFactor) {
  const auto opaque = png(2050, 40, 2);
  const JpegHeader h = jpeg_header(png_preview(opaque, 1024));
  EXPECT_EQ(h.width, 1025);
  EXPECT_EQ(h.height, 20);
  // Transparency has no place in a JPEG; a picture under twice the side cannot be halved.
  EXPECT_TRUE(png_preview(png(2050, 40, 6), 1024).empty());
  EXPECT_TRUE(png_preview(png(2000, 40, 2), 1024).empty());
  EXPECT_TRUE(png_preview(Bytes{opaque.begin(), opaque.begin() + 100}, 1024).empty());
}

}  // namespace
}  // namespace pagemint::image
