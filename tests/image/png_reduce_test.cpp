// A PNG reduced by a whole factor while it is read: the block means of the decoded picture.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "image/decoders.hpp"
#include "image/image.hpp"
#include "image/fixtures.hpp"

namespace pagemint::image {
namespace {

using testing_fixtures::Bytes;
using testing_fixtures::pattern;

void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t from = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, static_cast<std::uint32_t>(crc32(0, png.data() + from, static_cast<uInt>(png.size() - from))));
}

// An 8-bit grey (1 channel) or RGB (3) PNG of `img`, its rows unfiltered; with `interlaced`, in
// the seven passes of Adam7.
Bytes write_png(const Image& img, bool interlaced) {
  const std::size_t ch = img.channels;
  Bytes raw;
  const auto rows = [&](std::size_t x0, std::size_t y0, std::size_t dx, std::size_t dy) {
    if (x0 >= img.width) return;
    for (std::size_t y = y0; y < img.height; y += dy) {
      raw.push_back(0);
      for (std::size_t x = x0; x < img.width; x += dx)
        for (std::size_t c = 0; c < ch; ++c) raw.push_back(img.pixels[(y * img.width + x) * ch + c]);
    }
  };
  if (interlaced) {
    const std::size_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : passes) rows(p[0], p[1], p[2], p[3]);
  } else {
    rows(0, 0, 1, 1);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes idat(size);
  EXPECT_EQ(compress(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  idat.resize(size);
  Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put32(ihdr, img.width);
  put32(ihdr, img.height);
  ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(ch == 1 ? 0 : 2), 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", idat);
  chunk(png, "IEND", {});
  return png;
}

// The mean of each whole k x k block of an RGB image, rounded.
Image block_means(const Image& rgb, std::uint32_t k) {
  Image out{rgb.width / k, rgb.height / k, 3, {}};
  for (std::uint32_t oy = 0; oy < out.height; ++oy)
    for (std::uint32_t ox = 0; ox < out.width; ++ox)
      for (std::uint32_t c = 0; c < 3; ++c) {
        std::uint32_t sum = 0;
        for (std::uint32_t y = oy * k; y < (oy + 1) * k; ++y)
          for (std::uint32_t x = ox * k; x < (ox + 1) * k; ++x) sum += rgb.pixels[(y * rgb.width + x) * 3 + c];
        out.pixels.push_back(static_cast<std::uint8_t>((sum + k * k / 2) / (k * k)));
      }
  return out;
}

TEST(PngReduce, GivesTheBlockMeansOfTheDecodedPicture) {
  struct Case {
    const char* name;
    Bytes png;
    std::uint32_t k;
  };
  const Case cases[] = {
      {"grey", write_png(pattern(14, 10, 1), false), 3},
      {"rgb", write_png(pattern(14, 10, 3), false), 3},
      {"rgb_interlaced", write_png(pattern(17, 9, 3), true), 2},
      {"rgb_encoded_here", *encode_png(pattern(9, 9, 3)), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = decode_image(c.png);
    ASSERT_TRUE(whole) << whole.error().message;
    auto reduced = decode_png_reduced(c.png, c.k);
    ASSERT_TRUE(reduced) << reduced.error().message;
    EXPECT_EQ(*reduced, block_means(*whole, c.k));
  }
}

TEST(PngReduce, RefusesTransparencyAndFactorsBeyondThePicture) {
  const Bytes rgba = *encode_png(pattern(8, 8, 4));
  const Bytes rgb = *encode_png(pattern(8, 6, 3));
  EXPECT_EQ(decode_png_reduced(rgba, 2).error().message, "Reducing a PNG needs an opaque picture");
  EXPECT_EQ(decode_png_reduced(rgb, 0).error().message, "Reducing a PNG needs a factor within its size");
  EXPECT_EQ(decode_png_reduced(rgb, 7).error().message, "Reducing a PNG needs a factor within its size");
  EXPECT_FALSE(decode_png_reduced(Bytes(rgb.begin(), rgb.end() - 20), 2));
}

// Reduced for the page, the blocks cut short at the edges are kept, and transparency too: a
// block's colour is weighted by alpha (the red stored under a see-through pixel does not tint it)
// and its alpha is the block's mean.
TEST(PngReduce, ForThePageKeepsTheEdgesAndWeighsColourByAlpha) {
  const Image rgba{3, 2, 4, {255, 0, 0, 0,    0, 0, 200, 255, 10, 20, 30, 255,
                             0, 0, 200, 255,  0, 0, 200, 255, 10, 20, 30, 128}};
  auto reduced = detail::decode_png_blocks(*encode_png(rgba), 2, true);
  ASSERT_TRUE(reduced) << reduced.error().message;
  EXPECT_EQ(*reduced, (Image{2, 1, 4, {0, 0, 200, 191, 10, 20, 30, 192}}));
  const Image rgb = pattern(7, 5, 3);
  for (const Bytes& png : {*encode_png(rgb), write_png(rgb, true)}) {
    auto covered = detail::decode_png_blocks(png, 3, true);
    ASSERT_TRUE(covered) << covered.error().message;
    ASSERT_EQ(covered->width, 3u);
    ASSERT_EQ(covered->height, 2u);
    EXPECT_EQ(*covered, detail::reduce_blocks(rgb, 3, true));
    // The corner block holds one column and two rows: (6, 3) and (6, 4).
    for (int c = 0; c < 3; ++c) {
      const int sum = rgb.pixels[(3 * 7 + 6) * 3 + c] + rgb.pixels[(4 * 7 + 6) * 3 + c];
      EXPECT_EQ(covered->pixels[(1 * 3 + 2) * 3 + c], (sum + 1) / 2);
    }
  }
}

}  // namespace
}  // namespace pagemint::image
