/*
 * Checks that encode_png output decodes back to exactly the same pixels. Its header must give
 * colour type 6 for four channels, type 2 for three, and a bit depth of 8. Each case builds its
 * picture through `make` from a per-pixel function, and the test suite is named after the case.
 * Separate tests bound the size of a flat picture and pin the exact error messages for input the
 * encoder refuses.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "image/fixtures.hpp"
#include "image/image.hpp"

namespace pagemint::image {
namespace {

// Calls f in row, pixel, channel order, so f(x, y, c) gives the byte stored at that place.
Image make(std::uint32_t w, std::uint32_t h, std::uint8_t ch, const std::function<std::uint8_t(std::uint32_t, std::uint32_t, int)>& f) {
  Image img{w, h, ch, {}};
  img.pixels.reserve(std::size_t{w} * h * ch);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) img.pixels.push_back(f(x, y, c));
  return img;
}

// The picture is built by a function, so each run makes it fresh from its case.
struct EncodeCase {
  const char* name;
  std::function<Image()> image;
};

// Each case leans on a different part of the compressor: row copies, byte runs, the diagonal
// shift, literals, and rows too wide for a copy from the row above.
const EncodeCase encode_cases[] = {
    {"one_pixel_rgb", [] { return Image{1, 1, 3, {9, 8, 7}}; }},
    {"one_pixel_rgba", [] { return Image{1, 1, 4, {9, 8, 7, 6}}; }},
    {"identical_rows", [] { return make(300, 40, 3, [](auto x, auto, int c) { return std::uint8_t((x / 7) % 2 ? 0 : 200 + c); }); }},
    {"module_blocks", [] { return make(203, 203, 3, [](auto x, auto y, int) { return std::uint8_t(((x / 7) ^ (y / 7)) & 1 ? 0 : 255); }); }},
    {"diagonal_gradient_rgba", [] { return make(97, 61, 4, [](auto x, auto y, int c) { return std::uint8_t(c == 3 ? 255 - y : (x + y) * (c + 1)); }); }},
    {"noise", [] {
       // A linear congruential generator. Its state is captured by reference so each byte advances
       // it, and it starts at 7 so the noise is the same on every run.
       std::uint32_t v = 7;
       return make(333, 71, 4, [&](auto, auto, int) { v = v * 1103515245u + 12345u; return std::uint8_t(v >> 16); });
     }},
    {"wider_than_the_window", [] { return make(11000, 3, 3, [](auto x, auto y, int c) { return std::uint8_t(y == 1 ? 0 : (x / 300 + c) % 3 * 100); }); }},
    {"tail_of_one_byte", [] { return make(86, 3, 3, [](auto, auto, int) { return std::uint8_t(5); }); }},  // stride 259
    {"tail_of_one_byte_rgba", [] { return make(129, 3, 4, [](auto x, auto, int) { return std::uint8_t(x % 3); }); }},  // stride 517
};

// The tail cases have row strides, counting the filter byte, of 86·3+1 = 259 and 129·4+1 = 517.
class EncodePng : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodePng, DecodesBackToTheSamePixels) {
  const Image img = GetParam().image();
  auto png = encode_png(img);
  ASSERT_TRUE(png) << png.error().message;
  auto info = read_png_info(*png);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->width, img.width);
  EXPECT_EQ(info->height, img.height);
  // Colour type 6 is RGBA and colour type 2 is RGB.
  EXPECT_EQ(info->color_type, img.channels == 4 ? 6 : 2);
  EXPECT_EQ(info->bit_depth, 8);
  auto back = decode_image(*png);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_TRUE(*back == img);
}

INSTANTIATE_TEST_SUITE_P(Images, EncodePng, testing::ValuesIn(encode_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The blocks are 19 pixels wide. The 60,000-byte bound is 2% of the 3,000,000 raw bytes.
TEST(EncodePng, FlatImagesStaySmall) {
  // 1000 x 1000 RGB of module blocks is 3 MB raw; a QR image of it must not come near that.
  const Image img = make(1000, 1000, 3, [](auto x, auto y, int) { return std::uint8_t(((x / 19) ^ (y / 19)) & 1 ? 0 : 255); });
  EXPECT_LT(encode_png(img)->size(), 60'000u);
}

}  // namespace
}  // namespace pagemint::image

namespace pagemint::image {
namespace {

TEST(EncodePng, RefusesWhatItCannotWrite) {
  // A two-channel picture is refused before its pixels are looked at.
  EXPECT_EQ(encode_png(Image{1, 1, 2, {0, 0}}).error().message, "PNG encoding needs 3 or 4 channels, not 2");
  EXPECT_EQ(encode_png(Image{0, 0, 3, {}}).error().message, "PNG encoding needs a non-empty image");
  // A 2x2x3 picture needs 12 bytes, but only 3 are given.
  EXPECT_EQ(encode_png(Image{2, 2, 3, {1, 2, 3}}).error().message, "PNG encoding got 3 bytes of pixels for 2x2x3");
}

}  // namespace
}  // namespace pagemint::image
