// A recorded orientation turns the picture when it is decoded and when its size is read.

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "image/fixtures.hpp"
#include "image/image.hpp"

namespace pagemint::image {
namespace {

using namespace testing_fixtures;

enum Quadrant { red, green, blue, black };  // where quadrants() puts them: TL, TR, BL, BR

struct Turn {
  std::uint16_t orientation;
  bool swaps;
  std::array<Quadrant, 4> seen;  // what shows at the top left, top right, bottom left, bottom right
};

// By the tag's meaning: the stored first row and column end up at these sides.
const Turn turns[] = {
    {1, false, {red, green, blue, black}},  // as stored
    {2, false, {green, red, black, blue}},  // mirrored left to right
    {3, false, {black, blue, green, red}},  // half a turn
    {4, false, {blue, black, red, green}},  // mirrored top to bottom
    {5, true, {red, blue, green, black}},   // mirrored along the diagonal
    {6, true, {blue, red, black, green}},   // a quarter turn clockwise
    {7, true, {black, green, blue, red}},   // mirrored along the other diagonal
    {8, true, {green, black, red, blue}},   // a quarter turn anticlockwise
};

void PrintTo(const Turn& t, std::ostream* os) { *os << "orientation " << t.orientation; }

Quadrant quadrant_at(const Image& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * img.channels];
  if (p[0] < 60 && p[1] < 60 && p[2] < 60) return black;
  if (p[0] > 200) return red;
  if (p[1] > 200) return green;
  return blue;
}

void expect_turned(const Image& img, const Turn& t, std::uint32_t w, std::uint32_t h) {
  ASSERT_EQ(img.width, t.swaps ? h : w);
  ASSERT_EQ(img.height, t.swaps ? w : h);
  const std::uint32_t l = img.width / 4, r = img.width * 3 / 4, top = img.height / 4, bottom = img.height * 3 / 4;
  EXPECT_EQ(quadrant_at(img, l, top), t.seen[0]);
  EXPECT_EQ(quadrant_at(img, r, top), t.seen[1]);
  EXPECT_EQ(quadrant_at(img, l, bottom), t.seen[2]);
  EXPECT_EQ(quadrant_at(img, r, bottom), t.seen[3]);
}

class Orientation : public testing::TestWithParam<Turn> {};

TEST_P(Orientation, TurnsJpegsInEitherByteOrder) {
  const Turn& t = GetParam();
  const Bytes plain = write_jpeg(quadrants(48, 32), 95);
  for (bool big_endian : {false, true}) {
    const Bytes jpeg = with_exif_orientation(plain, t.orientation, big_endian);
    auto img = decode_image(jpeg);
    ASSERT_TRUE(img) << img.error().message;
    expect_turned(*img, t, 48, 32);
    EXPECT_EQ(peek_size(jpeg), (ImageSize{img->width, img->height}));
  }
  // Decoded at a reduced scale for a small target, the picture is turned the same way.
  const Bytes big = with_exif_orientation(write_jpeg(quadrants(640, 320), 90), t.orientation);
  auto reduced = decode_image_for_target(big, t.swaps ? 40 : 80, t.swaps ? 80 : 40);
  ASSERT_TRUE(reduced) << reduced.error().message;
  expect_turned(*reduced, t, 160, 80);
}

TEST_P(Orientation, TurnsTiffs) {
  const Turn& t = GetParam();
  const Bytes tiff = write_tiff(quadrants(6, 4), t.orientation);
  auto img = decode_image(tiff);
  ASSERT_TRUE(img) << img.error().message;
  expect_turned(*img, t, 6, 4);
  EXPECT_EQ(peek_size(tiff), (ImageSize{img->width, img->height}));
}

INSTANTIATE_TEST_SUITE_P(AllEight, Orientation, testing::ValuesIn(turns),
                         [](const auto& info) { return "orientation_" + std::to_string(info.param.orientation); });

TEST(Orientation, AnInvalidTagLeavesThePictureAsStored) {
  const Bytes plain = write_jpeg(quadrants(48, 32), 95);
  for (std::uint16_t value : {0, 9, 65535}) {
    auto img = decode_image(with_exif_orientation(plain, value));
    ASSERT_TRUE(img) << img.error().message;
    expect_turned(*img, turns[0], 48, 32);
  }
}

TEST(PeekSize, ReadsEveryFormatsHeaderWithoutDecoding) {
  const Image img = pattern(7, 5, 3);
  EXPECT_EQ(peek_size(*encode_png(img)), (ImageSize{7, 5}));
  EXPECT_EQ(peek_size(write_gif(img)), (ImageSize{7, 5}));
  EXPECT_EQ(peek_size(write_webp_lossless(img)), (ImageSize{7, 5}));
  EXPECT_EQ(peek_size(write_bmp24(img, true)), (ImageSize{7, 5}));
  EXPECT_EQ(peek_size(write_ico_dib24(img, std::vector<std::uint8_t>(35, 0))), (ImageSize{7, 5}));
  EXPECT_EQ(peek_size(write_ico_png(pattern(7, 5, 4))), (ImageSize{7, 5}));
  EXPECT_EQ(peek_size(write_tiff(img)), (ImageSize{7, 5}));
  EXPECT_EQ(peek_size(Bytes{'h', 'i'}), std::nullopt);
}

}  // namespace
}  // namespace pagemint::image
