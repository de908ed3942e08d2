/*
 * Tests the QR generator's public calls: module sizing, preview rendering by generate_qr_image
 * into a PNG, print rendering by render_qr_for_page, gradient colouring, style and level name
 * parsing, failure messages, and the choice of segments and version. Most render tests decode the
 * PNG with decode_png_or_die and probe pixels at positions worked out from the symbol side n, a
 * quiet zone of 4 modules on each side and the module size s. The cell and finder helpers read
 * pixel patterns at 10 px per module, so the tests that use them render at 290 px, where a
 * version-1 symbol gets s = 10 with no resize.
 */
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "qr/generator.hpp"
#include "qr/judges.hpp"
#include "qr/segments.hpp"

namespace pagemint::qr {
namespace {

using records::GradientDirection;
using records::GradientOptions;
using records::QRCodeOptions;
using records::RgbColor;
using testing_judges::decode_png_or_die;

// Black on white, square modules, level L by default. Every other option keeps its default value.
QRCodeOptions plain(std::string data, std::uint32_t size, std::string level = "L") {
  QRCodeOptions o;
  o.data = std::move(data);
  o.size = size;
  o.foreground_color = {0, 0, 0};
  o.background_color = {255, 255, 255};
  o.error_correction = std::move(level);
  o.shape = "square";
  return o;
}

// Pixels are row-major with `channels` bytes each. This returns a pointer to the first channel of
// pixel (x, y).
const std::uint8_t* at(const image::Image& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(std::size_t{y} * img.width + x) * img.channels];
}
// Judges by the first channel alone, which is enough for the black-on-light renders used here.
bool dark(const image::Image& img, std::uint32_t x, std::uint32_t y) { return at(img, x, y)[0] < 128; }

TEST(ModuleSize, IsTheCeilingOverSymbolAndQuietZone) {
  // Worked cases for the ceiling of size / (n + 8): 200/29 = 6.9 gives 7, 10/29 gives 1, 4096/185
  // = 22.1 gives 23, 200/33 = 6.06 gives 7, and size 0 gives 0.
  struct Case { std::uint32_t n, size, s; };
  for (const Case& c : {Case{21, 200, 7}, Case{21, 290, 10}, Case{21, 29, 1}, Case{21, 10, 1}, Case{21, 0, 0},
                        Case{177, 4096, 23}, Case{25, 200, 7}}) {
    SCOPED_TRACE(testing::Message() << c.n << " @ " << c.size);
    EXPECT_EQ(module_size_px(c.n, c.size), c.s);
  }
}

// "HELLO" at L is a version-1 symbol (n = 21); the top-left finder's outer ring runs across
// 7 modules from the quiet zone's edge.
TEST(Render, WorkedSizesPlaceTheFinderWhereTheModuleSizeSays) {
  struct Case { std::uint32_t size; std::uint32_t first_dark, last_dark; };
  // 290: s = 10, no resize: dark from 40 to 109. 200: s = 7, N = 203 reduced to 200; the finder
  // spans canvas pixels 28..76, which the reduction maps to 28..75.
  for (const Case& c : {Case{290, 40, 109}, Case{200, 28, 75}}) {
    SCOPED_TRACE(c.size);
    auto r = generate_qr_image(plain("HELLO", c.size));
    ASSERT_TRUE(r) << r.error().message;
    const image::Image img = decode_png_or_die(r->png);
    ASSERT_EQ(img.width, c.size);
    ASSERT_EQ(img.height, c.size);
    EXPECT_EQ(img.channels, 3);
    const std::uint32_t row = c.first_dark;
    // Checks one pixel on each side of the finder's outer ring along the same row.
    EXPECT_FALSE(dark(img, c.first_dark - 1, row));
    EXPECT_TRUE(dark(img, c.first_dark, row));
    EXPECT_TRUE(dark(img, c.last_dark, row));
    EXPECT_FALSE(dark(img, c.last_dark + 1, row));
    // The column is checked the same way: the pixel just above the top ring is light, and the
    // bottom-left corner of the ring is dark.
    EXPECT_FALSE(dark(img, row, c.first_dark - 1));
    EXPECT_TRUE(dark(img, row, c.last_dark));
  }
}

TEST(Render, FinalSizeIsTheNearestReductionOfTheWholeCanvas) {
  // At 203 px a version-1 symbol fills its canvas exactly (s = 7); at 200 px the same canvas is
  // reduced, so the two renders must agree through resize_nearest, whatever the style.
  struct Case { const char* shape; const char* corner; std::optional<GradientDirection> gradient; std::optional<std::uint8_t> t; };
  for (const Case& c : {Case{"square", "square", std::nullopt, std::nullopt}, Case{"dots", "circle", GradientDirection::diagonal, 40},
                        Case{"rounded", "rounded", GradientDirection::vertical, std::nullopt},
                        Case{"squircle", "diamond", GradientDirection::horizontal, 100}}) {
    SCOPED_TRACE(c.shape);
    QRCodeOptions o = plain("HELLO", 203);
    o.shape = c.shape;
    o.corner_style = c.corner;
    if (c.gradient) o.foreground_gradient = GradientOptions{{200, 0, 0}, {0, 0, 200}, *c.gradient};
    o.transparency = c.t;
    // At 203 px the canvas of 29 × 7 px needs no resize. That makes this render the reference the
    // 200-px render must match after nearest-neighbour reduction.
    const image::Image full = decode_png_or_die(generate_qr_image(o)->png);
    o.size = 200;
    const image::Image reduced = decode_png_or_die(generate_qr_image(o)->png);
    EXPECT_EQ(reduced, image::resize_nearest(full, 200, 200));
  }
}

TEST(Render, TinySizesDrawOnePixelPerModuleAndLoseRows) {
  // At size n + 8 = 29 every module is one pixel whatever the shape.
  for (const char* shape : {"square", "dots", "diamond"}) {
    SCOPED_TRACE(shape);
    QRCodeOptions o = plain("HELLO", 29);
    o.shape = shape;
    o.corner_style = "circle";
    const image::Image img = decode_png_or_die(generate_qr_image(o)->png);
    // The 7 pixels x = 4..10 on row 4 are the finder's top row, just past the 4-pixel quiet zone.
    for (std::uint32_t k = 4; k < 11; ++k) EXPECT_TRUE(dark(img, k, 4)) << k;  // finder top row
  }
  // Below 29 px the module size is still 1, so the 29-px canvas is reduced to 20. Some rows and
  // columns are dropped, but the output keeps the width that was asked for.
  EXPECT_EQ(decode_png_or_die(generate_qr_image(plain("HELLO", 20))->png).width, 20u);
}

struct TransparencyCase {
  const char* name;
  std::optional<std::uint8_t> transparency;
  std::uint8_t channels;
  std::uint8_t background_alpha;
};

// Each case gives the transparency option, the channel count expected in the PNG and the alpha
// expected on background pixels.
class Transparency : public testing::TestWithParam<TransparencyCase> {};

TEST_P(Transparency, MakesOnlyTheBackgroundColourSeeThrough) {
  QRCodeOptions o = plain("HELLO", 290);
  o.background_color = {250, 240, 200};
  o.transparency = GetParam().transparency;
  auto r = generate_qr_image(o);
  ASSERT_TRUE(r) << r.error().message;
  const image::Image img = decode_png_or_die(r->png);
  // No transparency, or 0, gives a three-channel PNG. Any positive value gives four channels.
  ASSERT_EQ(img.channels, GetParam().channels);
  const std::uint8_t* bg = at(img, 0, 0);
  // With s = 10 at 290 px, pixel (40, 40) is the finder's top-left corner, a foreground pixel.
  const std::uint8_t* fg = at(img, 40, 40);
  EXPECT_EQ((RgbColor{bg[0], bg[1], bg[2]}), (RgbColor{250, 240, 200}));
  EXPECT_EQ((RgbColor{fg[0], fg[1], fg[2]}), (RgbColor{0, 0, 0}));
  if (img.channels == 4) {
    EXPECT_EQ(bg[3], GetParam().background_alpha);
    // Foreground stays fully opaque whatever the transparency, so only the background fades.
    EXPECT_EQ(fg[3], 255);
  }
}

// The expected alphas follow 255 × (100 − t) / 100 rounded down: 1 gives 252, 50 gives 127, 100
// gives 0. The value 250 gives 0 as well, so values above 100 act like 100.
INSTANTIATE_TEST_SUITE_P(Levels, Transparency,
                         testing::Values(TransparencyCase{"absent", std::nullopt, 3, 255},
                                         TransparencyCase{"zero", 0, 3, 255}, TransparencyCase{"one", 1, 4, 252},
                                         TransparencyCase{"half", 50, 4, 127},
                                         TransparencyCase{"full", 100, 4, 0},
                                         TransparencyCase{"beyond", 250, 4, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A white-backed logo, opaque, with few colours: the kind of image an encoder would like to
// write as a palette.
std::vector<std::uint8_t> flat_logo() {
  // The pixel buffer starts empty and grows by one RGBA quadruple per pixel through insert. The
  // mark inside 17..47 is magenta and everything else white, all opaque.
  image::Image img{64, 64, 4, {}};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool mark = x > 16 && x < 48 && y > 16 && y < 48;
      img.pixels.insert(img.pixels.end(), {255, static_cast<std::uint8_t>(mark ? 0 : 255), 255, 255});
    }
  return *image::encode_png(img);
}

struct ColourTypeCase {
  const char* name;
  const char* shape;
  const char* corner;
  const char* level;
  std::optional<GradientDirection> gradient;
  float logo_ratio;  // 0: no logo
};

// RGB without see-through, RGBA with it, whatever is drawn.
// The page's picture: every module a whole block of pixels, at least three pixels for each of the
// preview's, so that no module prints thinner than its neighbours. At 50 px the preview gives
// modules of 1 and 2 px.
TEST(PagePicture, HasWholeModulesAtThreeTimesThePreviewDensityAtEverySizeTheEditorOffers) {
  const std::string data = "https://pagemint.example/letters/0042?ref=print";
  for (const std::uint32_t size : {50u, 100u, 150u, 200u, 300u, 500u})
    for (const char* level : {"L", "M", "Q", "H"}) {
      SCOPED_TRACE(testing::Message() << size << " px " << level);
      QRCodeOptions o = plain(data, size, level);
      // Even at full transparency the page picture is expected to have three channels.
      o.transparency = 100;  // printed opaque all the same
      auto choice = symbol_choice(o);
      auto page = render_qr_for_page(o);
      ASSERT_TRUE(choice && page);
      const auto n = static_cast<std::uint32_t>(17 + 4 * choice->version);
      // The width checks below force (n + 8) × s ≥ 3 × size and (n + 8) × (s − 1) < 3 × size.
      // Together these pin s to the ceiling of 3 × size / (n + 8).
      const std::uint32_t s = page_module_px(n, size);
      EXPECT_EQ(page->channels, 3u);
      EXPECT_EQ(page->width, (n + 8) * s);
      EXPECT_EQ(page->height, (n + 8) * s);
      EXPECT_GE(page->width, 3 * size);
      EXPECT_LT(page->width, 3 * size + n + 8);  // no more than one pixel a module above that
      // Every module's block is of one colour; the preview's are not at this size.
      std::size_t mixed = 0;
      // Each module's s × s block is compared pixel by pixel with its top-left pixel. Any
      // difference counts as mixed.
      for (std::uint32_t my = 0; my < n + 8; ++my)
        for (std::uint32_t mx = 0; mx < n + 8; ++mx) {
          const bool first = dark(*page, mx * s, my * s);
          for (std::uint32_t j = 0; j < s; ++j)
            for (std::uint32_t i = 0; i < s; ++i) mixed += dark(*page, mx * s + i, my * s + j) != first;
        }
      EXPECT_EQ(mixed, 0u);
      // The page picture must still decode to the original data.
      EXPECT_EQ(testing_judges::read_with_zbar(*page), data);
    }
}

// Shapes, corners, gradient and logo are drawn at the page's density as the preview draws them
// at its own: the page reduced to the preview's size differs from the preview in few pixels.
TEST(PagePicture, LooksLikeThePreview) {
  QRCodeOptions o = plain("https://pagemint.example/letters/0042?ref=print", 200, "H");
  o.shape = "circle";
  o.corner_style = "diamond";
  o.foreground_gradient = GradientOptions{{10, 10, 120}, {160, 20, 60}, GradientDirection::diagonal};
  o.logo_data = testing_judges::opaque_logo();
  o.logo_size_ratio = 0.25f;
  auto preview = generate_qr_image(o);
  auto page = render_qr_for_page(o);
  ASSERT_TRUE(preview && page);
  // to_rgb makes the preview's channel layout match the three-channel page before the two are
  // compared byte by byte.
  const image::Image shown = image::to_rgb(decode_png_or_die(preview->png));
  const image::Image reduced = image::resize_nearest(*page, 200, 200);
  std::size_t far = 0;
  // Counts channel bytes that differ by more than 60. Fewer than 5% of all bytes may differ that
  // much after the page is reduced to 200 px.
  for (std::size_t i = 0; i < shown.pixels.size(); ++i) far += std::abs(shown.pixels[i] - reduced.pixels[i]) > 60;
  EXPECT_LT(far, shown.pixels.size() / 20);
}

TEST(Render, PngIsEightBitRgbOrRgbaForEveryCombination) {
  const ColourTypeCase cases[] = {
      {"plain", "square", "square", "L", std::nullopt, 0},
      {"shapes", "dots", "circle", "M", std::nullopt, 0},
      {"corners", "squircle", "diamond", "Q", std::nullopt, 0},
      {"gradient", "rounded", "rounded", "H", GradientDirection::diagonal, 0},
      {"logo", "square", "square", "Q", std::nullopt, 0.3f},
      {"logo_at_h", "circle", "rounded", "H", GradientDirection::vertical, 0.4f},
  };
  const std::vector<std::uint8_t> logo = flat_logo();
  for (const ColourTypeCase& c : cases)
    for (std::optional<std::uint8_t> t : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{0},
                                          std::optional<std::uint8_t>{50}, std::optional<std::uint8_t>{100}}) {
      SCOPED_TRACE(std::string(c.name) + " transparency " + (t ? std::to_string(*t) : "none"));
      QRCodeOptions o = plain("https://pagemint.example/t/8f3a9c", 400, c.level);
      o.shape = c.shape;
      o.corner_style = c.corner;
      if (c.gradient) o.foreground_gradient = GradientOptions{{0, 0, 0}, {0, 0, 200}, *c.gradient};
      if (c.logo_ratio > 0) {
        o.logo_data = logo;
        o.logo_size_ratio = c.logo_ratio;
      }
      o.transparency = t;
      auto r = generate_qr_image(o);
      ASSERT_TRUE(r) << r.error().message;
      auto info = image::read_png_info(r->png);
      ASSERT_TRUE(info) << info.error().message;
      // In PNG, colour type 6 is RGBA and 2 is RGB. Only a transparency other than absent or 0
      // gives RGBA.
      EXPECT_EQ(info->color_type, t.value_or(0) != 0 ? 6 : 2);
      EXPECT_EQ(info->bit_depth, 8);
      EXPECT_EQ(info->width, 400u);
      EXPECT_EQ(info->height, 400u);
      // logo_applied is true exactly in the cases that supply a logo.
      EXPECT_EQ(r->logo_applied, c.logo_ratio > 0);
    }
}

TEST(Render, DarkPixelsOfTheBackgroundColourAlsoTurnSeeThrough) {
  QRCodeOptions o = plain("HELLO", 290);
  // With foreground equal to background, every pixel has the background colour, so every pixel
  // must turn fully transparent.
  o.foreground_color = o.background_color;
  o.transparency = 100;
  const image::Image img = decode_png_or_die(generate_qr_image(o)->png);
  // Starting at byte 3 and stepping by 4 visits the alpha byte of each RGBA pixel.
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) ASSERT_EQ(img.pixels[i], 0);
}

TEST(Gradient, ColourAtPixel) {
  const RgbColor black{0, 0, 0}, white{255, 255, 255};
  struct Case {
    GradientDirection dir;
    RgbColor from, to;
    std::uint32_t w, h, x, y;
    RgbColor want;
  };
  // The cases fit t = position / (side − 1), capped at 1, with the diagonal using (x + y) / ((w −
  // 1) + (h − 1)). For example, x = 101 on 203 px gives 101/202 = 0.5, so 127.5 rounds to 128. On
  // the diagonal, (202, 0) gives 202/404. A side of 0 or 1 contributes nothing, so w = 0, h = 3 at
  // y = 1 gives 1/2.
  const Case cases[] = {
      {GradientDirection::horizontal, black, white, 203, 203, 101, 7, {128, 128, 128}},  // 127.5 rounds up
      {GradientDirection::horizontal, black, white, 203, 203, 202, 0, white},
      {GradientDirection::horizontal, black, white, 203, 203, 0, 202, black},
      {GradientDirection::horizontal, black, white, 1, 1, 0, 0, black},  // a 1-pixel side gives t = 0
      {GradientDirection::horizontal, black, white, 10, 10, 50, 0, white},  // capped at 1
      {GradientDirection::vertical, {255, 0, 10}, {0, 255, 20}, 100, 3, 99, 1, {128, 128, 15}},
      {GradientDirection::diagonal, black, white, 203, 203, 202, 202, white},
      {GradientDirection::diagonal, black, white, 203, 203, 202, 0, {128, 128, 128}},
      {GradientDirection::diagonal, black, white, 0, 3, 0, 1, {128, 128, 128}},  // an empty side counts 0
      {GradientDirection::diagonal, {10, 20, 30}, {10, 20, 30}, 1, 1, 0, 0, {10, 20, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.dir) << " " << c.w << "x" << c.h << " @ " << c.x << "," << c.y);
    EXPECT_EQ(gradient_color_at(c.from, c.to, c.dir, c.w, c.h, c.x, c.y), c.want);
  }
}

TEST(Render, GradientRunsOverTheWholeCanvasQuietZoneIncluded) {
  for (GradientDirection dir : {GradientDirection::horizontal, GradientDirection::vertical, GradientDirection::diagonal}) {
    SCOPED_TRACE(int(dir));
    QRCodeOptions o = plain("HELLO", 203);  // s = 7, N = 203: no resize
    o.background_color = {255, 255, 0};
    o.foreground_gradient = GradientOptions{{0, 0, 0}, {0, 0, 255}, dir};
    const image::Image img = decode_png_or_die(generate_qr_image(o)->png);
    std::size_t drawn = 0;
    for (std::uint32_t y = 0; y < 203; ++y)
      for (std::uint32_t x = 0; x < 203; ++x) {
        const std::uint8_t* p = at(img, x, y);
        // The yellow background cannot come from the black-to-blue gradient, so any other pixel is
        // drawn foreground.
        if (p[0] == 255 && p[1] == 255 && p[2] == 0) continue;
        ++drawn;
        // Coordinates are those of the whole 203-px canvas. This means the gradient starts at the
        // canvas corner, quiet zone included, not at the symbol's edge.
        ASSERT_EQ((RgbColor{p[0], p[1], p[2]}), gradient_color_at({0, 0, 0}, {0, 0, 255}, dir, 203, 203, x, y))
            << x << "," << y;
      }
    EXPECT_GT(drawn, 0u);
  }
}

// One dark cell's pixel pattern, read from a render at 10 px per module.
std::vector<bool> cell(const image::Image& img, std::uint32_t mx, std::uint32_t my) {
  // Module (mx, my) starts 4 quiet-zone modules in, at 10 px each, so its pixels start at ((mx +
  // 4) × 10, (my + 4) × 10).
  std::vector<bool> out;
  for (std::uint32_t j = 0; j < 10; ++j)
    for (std::uint32_t i = 0; i < 10; ++i) out.push_back(dark(img, (mx + 4) * 10 + i, (my + 4) * 10 + j));
  return out;
}

std::vector<bool> expected_cell(const std::function<bool(float, float)>& hit) {
  std::vector<bool> out;
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) out.push_back(hit((i + 0.5f - 5.0f) / 5.0f, (j + 0.5f - 5.0f) / 5.0f));
  return out;
}

// The whole top-left finder, read from a render at 10 px per module.
std::vector<bool> finder(const image::Image& img) {
  std::vector<bool> out;
  // Pixels 40..109 cover the 7 × 7 modules of the top-left finder at 10 px per module.
  for (std::uint32_t y = 40; y < 110; ++y)
    for (std::uint32_t x = 40; x < 110; ++x) out.push_back(dark(img, x, y));
  return out;
}

// A finder of three concentric shapes: the outline of `inside` at 7 modules, a light one at 5
// and the eye at 3, `inside` taking offsets from the centre in units of its half side.
std::vector<bool> expected_finder(const std::function<bool(float, float)>& inside) {
  std::vector<bool> out;
  // Dividing by k shrinks the same predicate: k = 5/7 gives the shape at 5 modules and k = 3/7 the
  // eye at 3. The predicate only ever sees non-negative offsets.
  auto in = [&](float x, float y, float k) { return inside(std::fabs(x) / k, std::fabs(y) / k); };
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 70; ++x) {
      const float u = (x + 0.5f - 35.0f) / 35.0f, v = (y + 0.5f - 35.0f) / 35.0f;
      // Dark in the ring between the 7-module and 5-module shapes, or inside the 3-module eye.
      out.push_back((in(u, v, 1.0f) && !in(u, v, 5.0f / 7.0f)) || in(u, v, 3.0f / 7.0f));
    }
  return out;
}

const auto full = [](float, float) { return true; };
const auto box = [](float x, float y) { return x <= 1.0f && y <= 1.0f; };
// The finder predicates receive non-negative offsets from `in`, so fractional powers would be safe
// there. The even powers here need no sign handling anyway.
const auto round_finder = [](float x, float y) {
  return std::pow(x, 6.0f) <= 1.0f && std::pow(y, 6.0f) <= 1.0f && std::pow(x, 6.0f) + std::pow(y, 6.0f) <= 1.0f;
};
const auto circle_finder = [](float x, float y) {
  return std::pow(x, 4.0f) <= 1.0f && std::pow(y, 4.0f) <= 1.0f && std::pow(x, 4.0f) + std::pow(y, 4.0f) <= 1.0f;
};
// A box with its corners cut where x + y exceeds 1.65.
const auto diamond_finder = [](float x, float y) { return x <= 1.0f && y <= 1.0f && x + y <= 1.65f; };
// std::fabs is needed because std::pow of a negative base with exponent 2.8 is NaN, and a NaN
// comparison is false.
const auto rounded = [](float x, float y) { return std::pow(std::fabs(x), 2.8f) + std::pow(std::fabs(y), 2.8f) <= 1.0f; };
const auto circle = [](float x, float y) { return x * x + y * y <= 1.0f; };
// 0.5184 is 0.72², so a dot is a circle of radius 0.72 half-cells.
const auto dots = [](float x, float y) { return x * x + y * y <= 0.5184f; };
const auto diamond = [](float x, float y) { return std::fabs(x) + std::fabs(y) <= 1.05f; };
const auto squircle = [](float x, float y) { return std::pow(x, 4.0f) + std::pow(y, 4.0f) <= 1.0f; };

struct StyleCase {
  const char* name;
  const char* shape;
  std::optional<std::string> corner;
  std::function<bool(float, float)> module_hit;
  // Module predicates take offsets of either sign. Finder predicates take offsets that are already
  // made non-negative.
  std::function<bool(float, float)> finder_hit;  // the finder's shape, for x, y >= 0
};

class Styles : public testing::TestWithParam<StyleCase> {};

// Module (8, 6) is a dark timing module; the finder is drawn as whole shapes of the corner style.
TEST_P(Styles, ShapeAndCornerNamesSelectTheirPixelTests) {
  // 290 px gives s = 10 with no resize, which cell() and finder() rely on.
  QRCodeOptions o = plain("HELLO", 290);
  o.shape = GetParam().shape;
  o.corner_style = GetParam().corner;
  const image::Image img = decode_png_or_die(generate_qr_image(o)->png);
  EXPECT_EQ(cell(img, 8, 6), expected_cell(GetParam().module_hit));
  EXPECT_EQ(finder(img), expected_finder(GetParam().finder_hit));
}

// The cases show that shape names ignore case, as does the corner name DIAMOND. Corner names
// outside rounded, circle and diamond, including "circles", "dots" and "squircle", fall back to a
// box finder. Unknown, empty or absent names give square modules.
INSTANTIATE_TEST_SUITE_P(
    Names, Styles,
    testing::Values(StyleCase{"square_default", "square", std::nullopt, full, box},
                    StyleCase{"rounded", "rounded", "rounded", rounded, round_finder},
                    StyleCase{"capitals", "ROUNDED", "DIAMOND", rounded, diamond_finder},
                    StyleCase{"circle", "circle", "circle", circle, circle_finder},
                    StyleCase{"circles_only_as_shape", "Circles", "circles", circle, box},
                    StyleCase{"dots", "dots", "dots", dots, box},
                    StyleCase{"diamond", "diamond", "diamond", diamond, diamond_finder},
                    StyleCase{"squircle", "squircle", "squircle", squircle, box},
                    StyleCase{"unknown_names", "hexagon", "star", full, box},
                    StyleCase{"empty_names", "", "", full, box}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Levels, OnlyTheExactLettersLQHSelectTheirLevel) {
  struct Case { const char* text; EccLevel level; };
  // Only the exact upper-case letters select a level. Lower case, empty, doubled or padded text
  // all fall back to M.
  for (const Case& c : {Case{"L", EccLevel::L}, Case{"M", EccLevel::M}, Case{"Q", EccLevel::Q}, Case{"H", EccLevel::H},
                        Case{"q", EccLevel::M}, Case{"h", EccLevel::M}, Case{"", EccLevel::M}, Case{"HH", EccLevel::M},
                        Case{" H", EccLevel::M}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_level(c.text), c.level);
  }
}

struct FailureCase {
  const char* name;
  std::function<QRCodeOptions()> options;
  const char* message;
};

class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, GiveTheirSentence) {
  auto r = generate_qr_image(GetParam().options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Options, Failures,
    testing::Values(
        FailureCase{"empty", [] { return plain("", 200); }, "QR code data cannot be empty"},
        FailureCase{"blanks_tabs_breaks", [] { return plain(" \t\r\n  ", 200); }, "QR code data cannot be empty"},
        FailureCase{"unicode_spaces", [] { return plain("\u3000\u00a0\u2029\u0085", 200); },
                    "QR code data cannot be empty"},
        FailureCase{"beyond_version_40",
                    [] { return plain(std::string(1274, 'a'), 200, "H"); },
                    "Failed to generate QR code: data too long"},
        FailureCase{"digits_beyond_version_40", [] { return plain(std::string(7090, '7'), 200, "L"); },
                    "Failed to generate QR code: data too long"},
        FailureCase{"size_above_cap", [] { return plain("HELLO", 4097); },
                    "QR code size 4097 exceeds the maximum of 4096 pixels"},
        FailureCase{"size_far_above_cap", [] { return plain("HELLO", 4294967295u); },
                    "QR code size 4294967295 exceeds the maximum of 4096 pixels"},
        FailureCase{"size_zero", [] { return plain("HELLO", 0); },
                    "Failed to encode QR code image: PNG encoding needs a non-empty image"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Capacity, TheLargestPayloadsStillFit) {
  // The exact version-40 capacities and the 4096-px cap are the boundary cases of the failures
  // above.
  EXPECT_TRUE(generate_qr_image(plain(std::string(1273, 'a'), 200, "H")));  // version 40-H: 1273 bytes
  EXPECT_TRUE(generate_qr_image(plain(std::string(7089, '7'), 200, "L")));  // version 40-L: 7089 digits
  EXPECT_TRUE(generate_qr_image(plain("HELLO", 4096)));
}

// Total bits of a segmentation at a version.
int bits(const std::vector<qrcodegen::QrSegment>& segs, int version) {
  return qrcodegen::QrSegment::getTotalBits(segs, version);
}

// The least bits over every assignment of modes to characters, each segment costed by its
// closed-form length (short texts only).
int brute_force_bits(const std::string& text, int version) {
  using M = qrcodegen::QrSegment::Mode;
  // Character-count bit widths for numeric, alphanumeric and byte mode at this version, indexed by
  // the mode numbers used below.
  const int cc[3] = {M::NUMERIC.numCharCountBits(version), M::ALPHANUMERIC.numCharCountBits(version),
                     M::BYTE.numCharCountBits(version)};
  auto segment_bits = [&](int mode, int k) {
    // Numeric mode uses 10 bits per 3 digits, plus 4 or 7 for 1 or 2 left over. Alphanumeric uses
    // 11 per pair plus 6 for a single. Byte mode uses 8 each. For "HELLO" at version 1: 4 + 9 + 28
    // = 41 bits.
    const int data = mode == 0 ? 10 * (k / 3) + (k % 3 == 0 ? 0 : k % 3 == 1 ? 4 : 7)
                     : mode == 1 ? 11 * (k / 2) + 6 * (k % 2)
                                 : 8 * k;
    return 4 + cc[mode] + data;
  };
  auto allowed = [](char c, int m) {
    if (m == 0) return c >= '0' && c <= '9';
    // isAlphanumeric takes a C string, so the character is wrapped in a one-character string.
    if (m == 1) return qrcodegen::QrSegment::isAlphanumeric(std::string(1, c).c_str());
    return true;
  };
  int best = 1 << 30;
  // Recursion over where the next segment ends and which mode it takes.
  std::function<void(std::size_t, int)> walk = [&](std::size_t start, int total) {
    // Prunes any partial split that already costs as much as the best complete one.
    if (total >= best) return;
    if (start == text.size()) {
      best = total;
      return;
    }
    // For each mode, the segment grows one character at a time until the first character that mode
    // cannot hold. Every end position up to there is tried, which is exponential in length.
    for (int m = 0; m < 3; ++m)
      for (std::size_t end = start + 1; end <= text.size() && allowed(text[end - 1], m); ++end)
        walk(end, total + segment_bits(m, static_cast<int>(end - start)));
  };
  walk(0, 0);
  return best;
}

TEST(Segments, AreAsShortAsAnySplitIntoNumericAlphanumericAndByte) {
  for (const std::string text : {"0123456789", "HELLO WORLD", "hello", "AB12345678cd", "a1b2c3d4", "123ABC456def",
                                 "https://X.IO/1234567", "99Z99Z99Z9", "00-11 A.b"}) {
    // Versions 1, 10 and 27 fall in the three bands where character-count widths change: 1–9,
    // 10–26 and 27–40.
    for (int version : {1, 10, 27}) {
      SCOPED_TRACE(testing::Message() << text << " v" << version);
      const auto segs = make_shortest_segments({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, version);
      // Only total bits are compared, since splits of equal cost may differ in their segments.
      EXPECT_EQ(bits(segs, version), brute_force_bits(text, version));
    }
  }
}

TEST(Segments, ChooseTheSmallestVersionForMixedData) {
  struct Case { std::string data; qrcodegen::QrCode::Ecc ecl; int version; };
  const Case cases[] = {
      // 50 digits and 3 small letters: 217 bits fit version 2-M; one byte segment would need version 4.
      {std::string("12345678901234567890123456789012345678901234567890") + "abc", qrcodegen::QrCode::Ecc::MEDIUM, 2},
      {"HELLO", qrcodegen::QrCode::Ecc::LOW, 1},
      {std::string(41, '1'), qrcodegen::QrCode::Ecc::LOW, 1},  // version 1-L holds 41 digits
      {std::string(42, '1'), qrcodegen::QrCode::Ecc::LOW, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // Encodes with the cheapest segments at the smallest version that fits, at the level given.
    auto qr = encode_shortest({reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size()}, c.ecl);
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->getVersion(), c.version);
    EXPECT_EQ(qr->getErrorCorrectionLevel(), c.ecl);  // never raised
  }
}

TEST(Segments, NeverUseKanjiForTextThatWouldFitIt) {
  // Shift-JIS-shaped byte pairs must stay bytes: they are UTF-8 of what the user typed.
  const std::string text = "\x93\x8c\x8b\x9e \xe6\x9d\xb1\xe4\xba\xac";
  // Every segment is checked at version 1 against the Kanji mode indicator.
  for (const auto& seg : make_shortest_segments({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 1))
    EXPECT_NE(seg.getMode().getModeBits(), qrcodegen::QrSegment::Mode::KANJI.getModeBits());
}

}  // namespace
}  // namespace pagemint::qr
