// Phone photos print standing as they were taken: the recorded orientation decides the size on
// the page and the turn of the pixels, judged on the rendered page.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "image/fixtures.hpp"
#include "pdf/generator.hpp"
#include "support.hpp"

namespace pagemint::pdf {
namespace {

enum Quadrant { red, green, blue, black, none };

struct Turn {
  std::uint16_t orientation;
  bool swaps;
  std::array<Quadrant, 4> seen;  // top left, top right, bottom left, bottom right, as printed
};

// The stored picture has red top left, green top right, blue bottom left, black bottom right.
const Turn turns[] = {
    {1, false, {red, green, blue, black}},  {2, false, {green, red, black, blue}},
    {3, false, {black, blue, green, red}},  {4, false, {blue, black, red, green}},
    {5, true, {red, blue, green, black}},   {6, true, {blue, red, black, green}},
    {7, true, {black, green, blue, red}},   {8, true, {green, black, red, blue}},
};

Quadrant classify(const std::uint8_t* p) {
  const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
  if (hi < 70) return black;
  if (hi - lo < 150) return none;  // the page, a ruled line, or a blend at an edge
  if (p[0] == hi) return red;
  return p[1] == hi ? green : blue;
}

TEST(ImageOrientation, EveryRecordedTurnPrintsWithItsSizeAndCorners) {
  // 96 x 48 stored pixels: 25.4 x 12.7 mm, or 12.7 x 25.4 mm once turned a quarter.
  const auto stored = image::testing_fixtures::write_jpeg(image::testing_fixtures::quadrants(96, 48), 95);
  auto t = testing::empty_template();
  t.line_spacing = 400;  // no ruled line crosses the pictures
  for (std::size_t i = 0; i < 8; ++i) {
    records::ImageElement e;
    e.image_data = image::testing_fixtures::with_exif_orientation(stored, turns[i].orientation);
    e.position = {10.0 + 40.0 * static_cast<double>(i % 4), 10.0 + 60.0 * static_cast<double>(i / 4)};
    t.image_elements.push_back(std::move(e));
  }
  auto pdf = generate_pdf_document(t, [] { return false; }, [](std::uint8_t) {});
  ASSERT_TRUE(pdf) << pdf.error().message;
  testing::ScratchDir dir;
  constexpr int dpi = 150;
  const image::Image page = testing::render_page(dir.write("turned.pdf", *pdf), dpi);
  const auto to_px = [](double mm) { return static_cast<long>(mm / 25.4 * dpi); };
  const auto at = [&](long x, long y) { return classify(&page.pixels[(std::size_t(y) * page.width + x) * page.channels]); };

  for (std::size_t i = 0; i < 8; ++i) {
    const Turn& turn = turns[i];
    SCOPED_TRACE("orientation " + std::to_string(turn.orientation));
    const double w = turn.swaps ? 12.7 : 25.4, h = turn.swaps ? 25.4 : 12.7;
    // The picture's box on the page (20 mm margins), in rendered pixels from the top left.
    const double left_mm = 20 + t.image_elements[i].position.x, bottom_mm = 20 + t.image_elements[i].position.y;
    const long x0 = to_px(left_mm), x1 = to_px(left_mm + w);
    const long y0 = to_px(297 - bottom_mm - h), y1 = to_px(297 - bottom_mm);
    // Its extent: the coloured pixels found in a window around the box.
    long min_x = page.width, max_x = -1, min_y = page.height, max_y = -1;
    for (long y = y0 - 40; y < y1 + 40; ++y)
      for (long x = x0 - 40; x < x1 + 40; ++x)
        if (at(x, y) != none) min_x = std::min(min_x, x), max_x = std::max(max_x, x), min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    EXPECT_NEAR(min_x, x0, 2);
    EXPECT_NEAR(max_x, x1, 2);
    EXPECT_NEAR(min_y, y0, 2);
    EXPECT_NEAR(max_y, y1, 2);
    const long l = (3 * x0 + x1) / 4, r = (x0 + 3 * x1) / 4, top = (3 * y0 + y1) / 4, bottom = (y0 + 3 * y1) / 4;
    EXPECT_EQ(at(l, top), turn.seen[0]);
    EXPECT_EQ(at(r, top), turn.seen[1]);
    EXPECT_EQ(at(l, bottom), turn.seen[2]);
    EXPECT_EQ(at(r, bottom), turn.seen[3]);
  }
}

}  // namespace
}  // namespace pagemint::pdf
