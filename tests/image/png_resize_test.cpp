/*
 * Checks that PNG encoding round-trips RGB and RGBA pictures and sniffs as PNG. It also covers
 * nearest-neighbour resizing and Lanczos-3 resizing, where colour is weighted by alpha.
 */
#include <gtest/gtest.h>

#include "image/image.hpp"

namespace pagemint::image {
namespace {

// Channel c of pixel (x, y) is (x·37 + y·11 + c·5) mod 256, so neighbours differ. For example,
// pixel (1, 0) has channel 0 equal to 37.
Image checker(std::uint32_t w, std::uint32_t h, std::uint8_t ch) {
  Image img{w, h, ch, {}};
  img.pixels.resize(std::size_t{w} * h * ch);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint8_t c = 0; c < ch; ++c)
        img.pixels[(std::size_t{y} * w + x) * ch + c] = static_cast<std::uint8_t>((x * 37 + y * 11 + c * 5) & 0xFF);
  return img;
}

TEST(Png, RoundTripsRgbAndRgba) {
  for (std::uint8_t ch : {3, 4}) {
    SCOPED_TRACE(int(ch));
    Image src = checker(13, 7, ch);
    auto png = encode_png(src);
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(sniff_format(*png), Format::png);
    auto back = decode_image(*png);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, src);
    auto info = read_png_info(*png);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->color_type, ch == 4 ? 6 : 2);
    EXPECT_EQ(info->bit_depth, 8);
  }
}

TEST(Resize, NearestPicksPixelUnderCentre) {
  Image src{4, 1, 1, {10, 20, 30, 40}};
  // Halving puts output centres at source positions 1 and 3, which hold 20 and 40. Doubling puts
  // them at 0.25, 0.75 and so on, so each source pixel shows twice.
  EXPECT_EQ(resize_nearest(src, 2, 1).pixels, (std::vector<std::uint8_t>{20, 40}));
  EXPECT_EQ(resize_nearest(src, 8, 1).pixels, (std::vector<std::uint8_t>{10, 10, 20, 20, 30, 30, 40, 40}));
}

TEST(Resize, LanczosKeepsFlatColourAndHidesTransparentColour) {
  // Left half opaque red, right half fully transparent green: no green may bleed in.
  Image src{8, 8, 4, {}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* p = &src.pixels.emplace_back(0);
      src.pixels.insert(src.pixels.end(), {0, 0, 0});
      // The pointer is taken again after the insert, because insert can move the vector's storage.
      p = &src.pixels[src.pixels.size() - 4];
      if (x < 4) { p[0] = 255; p[3] = 255; } else { p[1] = 255; p[3] = 0; }
    }
  auto out = resize_lanczos3(src, 3, 3);
  ASSERT_TRUE(out);
  for (std::size_t i = 0; i < 9; ++i) {
    const std::uint8_t* p = &out->pixels[i * 4];
    // Only pixels with some opacity are checked. A fully transparent pixel may carry any colour.
    if (p[3] > 0) {
      EXPECT_EQ(p[0], 255);
      EXPECT_EQ(p[1], 0);
    }
  }
}

}  // namespace
}  // namespace pagemint::image
