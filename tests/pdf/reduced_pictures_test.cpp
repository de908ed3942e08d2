// A picture much larger than its place on the page is decoded reduced before its resampling: what
// is printed must still be what the resampling of the whole picture gives.

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "image/fixtures.hpp"
#include "image/image.hpp"
#include "pdf/geometry.hpp"
#include "pdf/images.hpp"

namespace pagemint::pdf {
namespace {

using image::Image;
using image::testing_fixtures::Bytes;

// A photo-like picture: smooth gradients, a wave, a little noise and a dark bar with sharp edges;
// with alpha, a see-through band whose stored colour differs from its neighbours'.
Image photo(std::uint32_t w, std::uint32_t h, std::uint8_t channels) {
  Image img{w, h, channels, {}};
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>(seed >> 28) - 8;
      const bool bar = x > w / 3 && x < w / 3 + w / 10;
      const auto at = [&](double v) { return static_cast<std::uint8_t>(std::clamp(v + noise, 0.0, 255.0)); };
      img.pixels.push_back(bar ? 20 : at(x * 255.0 / w));
      img.pixels.push_back(bar ? 30 : at(128 + 90 * std::sin(x / 37.0 + y / 23.0)));
      img.pixels.push_back(bar ? 40 : at(y * 255.0 / h));
      if (channels == 4) img.pixels.push_back(y > h / 2 && y < h / 2 + h / 8 ? 0 : static_cast<std::uint8_t>(255 - x * 128 / w));
    }
  return img;
}

struct Diff {
  int max = 0;
  double mean = 0;
};
Diff compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  Diff d;
  if (a.size() != b.size()) return {256, 256};
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int v = std::abs(int(a[i]) - int(b[i]));
    d.max = std::max(d.max, v);
    d.mean += v;
  }
  d.mean /= static_cast<double>(a.empty() ? 1 : a.size());
  return d;
}

// The pixels and mask the page gets from a decode of every pixel, resampled once to the size the
// element is printed at.
PreparedImage from_whole_picture(const records::ImageElement& element) {
  auto whole = image::decode_image(element.image_data);
  EXPECT_TRUE(whole) << whole.error().message;
  const ImageSizing size = size_image_element(whole->width, whole->height, element, 170 * PT_PER_MM);
  auto resized = image::resize_lanczos3(*whole, size.width_px, size.height_px);
  EXPECT_TRUE(resized);
  PreparedImage out{image::to_rgb(*resized), std::nullopt, size};
  if (resized->has_alpha()) {
    out.mask.emplace();
    for (std::size_t i = 3; i < resized->pixels.size(); i += 4) out.mask->push_back(resized->pixels[i]);
  }
  return out;
}

TEST(ReducedPictures, PrintWhatTheResamplingOfTheWholePictureGives) {
  struct Case {
    const char* name;
    Bytes file;
    float width_mm;
    // Within the rounding: the block means are held in 8 bits before the resampling, whose
    // weights add up to more than 1 in size, and under a soft mask the colour is compared as it
    // shows (times its alpha, rounded again). 0: not reduced, the very same pixels.
    int max_diff;
  };
  const float px = 1 / PX_PER_MM;
  const Case cases[] = {
      // 640 x 480 printed 64 px wide: decoded as 320 x 240 block means (a factor of 2).
      {"png_rgb_reduced", *image::encode_png(photo(640, 480, 3)), 64 * px, 2},
      {"png_rgba_reduced", *image::encode_png(photo(640, 480, 4)), 64 * px, 4},
      {"bmp_reduced_after_its_decode", image::testing_fixtures::write_bmp24(photo(640, 480, 3)), 64 * px, 2},
      // Sides that the factor does not divide: the last blocks are cut short (643 x 481 by 2,
      // 1291 x 967 by 5).
      {"png_odd_sides", *image::encode_png(photo(643, 481, 3)), 64 * px, 2},
      {"png_larger_factor", *image::encode_png(photo(1291, 967, 4)), 64 * px, 4},
      // Less than four times its size on the page: decoded whole, as before.
      {"png_near_its_size", *image::encode_png(photo(640, 480, 3)), 200 * px, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::ImageElement element;
    element.image_data = c.file;
    element.width = c.width_mm;
    auto printed = prepare_image_element(element, 170 * PT_PER_MM);
    ASSERT_TRUE(printed) << printed.error().message;
    const PreparedImage expected = from_whole_picture(element);
    EXPECT_EQ(printed->size.width_px, expected.size.width_px);
    EXPECT_EQ(printed->size.height_px, expected.size.height_px);
    EXPECT_FLOAT_EQ(printed->size.height_mm, expected.size.height_mm);
    // Under a soft mask a colour shows as much as its alpha: compared as it shows.
    const auto shown = [](const PreparedImage& p) {
      std::vector<std::uint8_t> out = p.rgb.pixels;
      if (p.mask)
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((out[i] * (*p.mask)[i / 3] + 127) / 255);
      return out;
    };
    ASSERT_EQ(printed->mask.has_value(), expected.mask.has_value());
    const Diff colour = compare(shown(*printed), shown(expected));
    EXPECT_LE(colour.max, c.max_diff);
    EXPECT_LT(colour.mean, 0.5);
    if (expected.mask) {
      EXPECT_LE(compare(*printed->mask, *expected.mask).max, std::min(c.max_diff, 2));
    }
  }
}

}  // namespace
}  // namespace pagemint::pdf
