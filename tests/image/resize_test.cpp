/*
 * Checks the image resizers. `resize_nearest` is tested on one row, including a width change that
 * must drop whole source columns. `resize_lanczos3` is tested on flat colour, on transparent
 * pixels whose stored colour must not leak, and on same-size, empty, zero-size and oversized
 * targets. `solid` builds both the inputs and the expected outputs.
 */
#include <gtest/gtest.h>

#include "image/fixtures.hpp"
#include "image/image.hpp"

namespace pagemint::image {
namespace {

// Repeats the channel values `px` for each of the w*h pixels, so the channel count is px.size();
// {200, 30, 90} gives a three-channel image.
Image solid(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px) {
  Image img{w, h, static_cast<std::uint8_t>(px.size()), {}};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), px.begin(), px.end());
  return img;
}

TEST(ResizeNearest, SamplesThePixelUnderEachCentre) {
  const Image row{4, 1, 1, {10, 20, 30, 40}};
  struct Case { std::uint32_t w; std::vector<std::uint8_t> want; };
  // Each output pixel takes the source pixel under its centre. For 4 to 3, centres 0.5, 1.5 and
  // 2.5 scale by 4/3 to 0.67, 2 and 3.33, which picks 10, 30 and 40.
  for (const Case& c : {Case{2, {20, 40}}, Case{8, {10, 10, 20, 20, 30, 30, 40, 40}}, Case{3, {10, 30, 40}},
                        Case{4, {10, 20, 30, 40}}}) {
    SCOPED_TRACE(c.w);
    EXPECT_EQ(resize_nearest(row, c.w, 1).pixels, c.want);
  }
  // 203 -> 200 drops three columns, each a whole source column.
  Image wide{203, 1, 1, {}};
  for (int x = 0; x < 203; ++x) wide.pixels.push_back(static_cast<std::uint8_t>(x));
  const Image narrow = resize_nearest(wide, 200, 1);
  int dropped = 0;
  // Source values equal x. Each gap above one between neighbours counts skipped columns, and the
  // first value and 202 minus the last count skips at either end. All of them must sum to exactly
  // 203 - 200.
  for (int x = 1; x < 200; ++x) dropped += narrow.pixels[x] - narrow.pixels[x - 1] - 1;
  EXPECT_EQ(dropped + narrow.pixels[0] + (202 - narrow.pixels[199]), 3);
}

TEST(ResizeLanczos, KeepsFlatAreasExactInEveryDirection) {
  struct Case { std::uint32_t w, h, nw, nh; };
  // The cases shrink, enlarge, change one axis only and grow a single pixel; a flat input must
  // come out byte-for-byte flat.
  for (const Case& c : {Case{40, 30, 7, 5}, Case{5, 4, 23, 17}, Case{9, 9, 9, 3}, Case{1, 1, 6, 6}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh);
    auto out = resize_lanczos3(solid(c.w, c.h, {200, 30, 90}), c.nw, c.nh);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, solid(c.nw, c.nh, {200, 30, 90}));
  }
}

TEST(ResizeLanczos, TransparentColourDoesNotBleed) {
  // Left half opaque red, right half fully transparent green.
  Image src = solid(8, 8, {255, 0, 0, 255});
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) {
      std::uint8_t* p = &src.pixels[(y * 8 + x) * 4];
      // Columns 4 to 7 turn green with alpha 0; blue stays 0 from `solid`.
      p[0] = 0, p[1] = 255, p[3] = 0;
    }
  auto out = resize_lanczos3(src, 3, 3);
  ASSERT_TRUE(out);
  for (std::size_t i = 0; i < 9; ++i) {
    const std::uint8_t* p = &out->pixels[i * 4];
    // A fully clear output pixel may hold any colour. Every pixel with coverage must be pure red,
    // so green under zero alpha never weighs in.
    if (p[3] == 0) continue;
    EXPECT_EQ(p[0], 255) << i;
    EXPECT_EQ(p[1], 0) << i;
  }
  EXPECT_EQ(out->pixels[3], 255);      // left column stays opaque
  EXPECT_EQ(out->pixels[2 * 4 + 3], 0);  // right column stays clear
}

TEST(ResizeLanczos, EdgeSizes) {
  const Image src = testing_fixtures::pattern(5, 3, 4);
  // The same size returns the input unchanged, and an empty source still yields a zero-filled
  // target. A zero width gives no pixels, and a target past the memory limit is refused with a
  // message naming its size.
  EXPECT_EQ(*resize_lanczos3(src, 5, 3), src);
  EXPECT_EQ(*resize_lanczos3(Image{0, 0, 4, {}}, 2, 1), (Image{2, 1, 4, std::vector<std::uint8_t>(8, 0)}));
  EXPECT_EQ(resize_lanczos3(src, 0, 7)->pixels.size(), 0u);
  EXPECT_EQ(resize_lanczos3(src, 20000, 20000).error().message, "Resizing to 20000x20000 pixels needs more than 512 MiB");
}

}  // namespace
}  // namespace pagemint::image
