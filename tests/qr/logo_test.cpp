#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qr/codewords.hpp"
#include "qr/generator.hpp"
#include "qr/judges.hpp"
#include "qr/logo.hpp"
#include "util/log.hpp"

namespace pagemint::qr {
namespace {

using records::QRCodeOptions;
using testing_judges::decode_png_or_die;

image::Image solid(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px) {
  image::Image img{w, h, static_cast<std::uint8_t>(px.size()), {}};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), px.begin(), px.end());
  return img;
}

std::vector<std::uint8_t> png_of(const image::Image& img) { return *image::encode_png(img); }

QRCodeOptions with_logo(std::string level, std::optional<std::vector<std::uint8_t>> logo, std::optional<float> ratio) {
  QRCodeOptions o;
  o.data = "https://pagemint.example/letters?id=42";
  o.size = 200;
  o.foreground_color = {0, 0, 0};
  o.background_color = {255, 255, 255};
  o.error_correction = std::move(level);
  o.shape = "square";
  o.logo_data = std::move(logo);
  o.logo_size_ratio = ratio;
  return o;
}

struct Box {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << b.w << "x" << b.h << " at (" << b.x << ", " << b.y << ")";
}

// The bounding box of pixels that differ from the first pixel's colour.
Box changed_box(const image::Image& img) {
  std::uint32_t x0 = img.width, y0 = img.height, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x)
      if (std::memcmp(&img.pixels[(std::size_t{y} * img.width + x) * 3], img.pixels.data(), 3) != 0) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  if (x1 < x0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST(OverlayLogo, ScalesTheLongerSideAndCentres) {
  struct Case { std::uint32_t side, lw, lh; float ratio; Box box; };
  const Case cases[] = {
      {200, 100, 50, 0.2f, {80, 90, 40, 20}},
      {200, 50, 100, 0.2f, {90, 80, 20, 40}},
      {201, 64, 64, 0.2f, {80, 80, 40, 40}},  // L = trunc(40.2)
      {200, 40, 40, 0.2f, {80, 80, 40, 40}},  // already the right size: used unchanged
      {200, 300, 100, 0.4f, {60, 87, 80, 26}},
      {7, 10, 10, 0.3f, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lw << "x" << c.lh << " on " << c.side);
    const image::Image out = overlay_logo(solid(c.side, c.side, {0, 0, 0}), solid(c.lw, c.lh, {255, 0, 0}), c.ratio);
    ASSERT_EQ(out.channels, 3);
    EXPECT_EQ(changed_box(out), c.box);
    const std::uint8_t* centre = &out.pixels[(std::size_t{c.box.y + c.box.h / 2} * c.side + c.box.x + c.box.w / 2) * 3];
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
  }
}

TEST(OverlayLogo, BlendsByAlphaWithHalvesAwayFromZero) {
  struct Case { std::vector<std::uint8_t> under, logo, want; };
  const Case cases[] = {
      {{0, 0, 0}, {255, 0, 0, 128}, {128, 0, 0}},
      {{255, 255, 255}, {255, 0, 0, 128}, {255, 127, 127}},
      {{10, 20, 30}, {200, 100, 0, 0}, {10, 20, 30}},      // clear: untouched
      {{10, 20, 30}, {200, 100, 0, 255}, {200, 100, 0}},   // opaque: replaced
      {{0, 0, 0}, {255, 255, 255, 1}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.logo[3]));
    // A 10 x 10 image at ratio 0.1 takes the 1 x 1 logo as it is, at (5, 5).
    const image::Image out = overlay_logo(solid(10, 10, c.under), solid(1, 1, c.logo), 0.1f);
    EXPECT_EQ(std::vector<std::uint8_t>(&out.pixels[(5 * 10 + 5) * 3], &out.pixels[(5 * 10 + 5) * 3 + 3]), c.want);
    EXPECT_EQ(std::vector<std::uint8_t>(out.pixels.begin(), out.pixels.begin() + 3), c.under);
  }
}

TEST(OverlayLogo, ClearSurroundKeepsTheModules) {
  // A logo whose outer ring is fully transparent only changes pixels under its opaque middle.
  image::Image logo = solid(40, 40, {0, 0, 255, 0});
  for (std::uint32_t y = 10; y < 30; ++y)
    for (std::uint32_t x = 10; x < 30; ++x) logo.pixels[(y * 40 + x) * 4 + 3] = 255;
  const image::Image out = overlay_logo(solid(200, 200, {0, 0, 0}), logo, 0.2f);
  EXPECT_EQ(changed_box(out), (Box{90, 90, 20, 20}));
}

TEST(LogoRatio, IsClampedToTheLevelsRange) {
  struct Case { const char* level; std::optional<float> ratio; float used; };
  const Case cases[] = {
      {"Q", 0.35f, 0.3f}, {"H", 0.5f, 0.4f}, {"L", 0.05f, 0.1f}, {"H", 0.05f, 0.1f}, {"Q", std::nullopt, 0.2f},
      {"H", 0.4f, 0.4f},  {"M", 0.3f, 0.3f}, {"q", 0.35f, 0.3f}, {"h", 0.5f, 0.3f},
      {"H", std::numeric_limits<float>::quiet_NaN(), 0.1f},     {"H", -3.0f, 0.1f},
  };
  const auto logo = png_of(solid(16, 16, {255, 0, 0}));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.ratio.value_or(-1));
    auto r = generate_qr_image(with_logo(c.level, logo, c.ratio));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->logo_applied);
    EXPECT_EQ(r->logo_ratio_used, c.used);
  }
}

TEST(LogoRatio, WithoutALogoIsTheLevelsCap) {
  struct Case { const char* level; std::optional<std::vector<std::uint8_t>> logo; float used; };
  for (const Case& c : {Case{"H", std::nullopt, 0.4f}, Case{"Q", std::nullopt, 0.3f}, Case{"L", std::vector<std::uint8_t>{}, 0.3f}}) {
    SCOPED_TRACE(c.level);
    auto r = generate_qr_image(with_logo(c.level, c.logo, 0.15f));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->logo_applied);
    EXPECT_EQ(r->logo_ratio_used, c.used);
  }
}

struct AdviceCase {
  const char* name;
  const char* level;
  std::optional<std::vector<std::uint8_t>> logo;
  std::vector<std::string> warnings;
};

class Warnings : public testing::TestWithParam<AdviceCase> {};

TEST_P(Warnings, AreLoggedUnderTheGeneratorTarget) {
  auto capture = log::capture_for_testing();
  auto r = generate_qr_image(with_logo(GetParam().level, GetParam().logo, std::nullopt));
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::string> got;
  for (const auto& e : capture.events(log::Level::warn, LOG_TARGET)) {
    got.push_back(e.message);
    EXPECT_TRUE(e.fields.empty());
  }
  EXPECT_EQ(got, GetParam().warnings);
  EXPECT_EQ(capture.events(log::Level::warn).size(), got.size());
}

const std::string advice = "Logo embedding recommended with error correction 'Q' or 'H' for reliable scanning";
const std::vector<std::uint8_t> good_logo = *image::encode_png(solid(8, 8, {0, 128, 0}));

INSTANTIATE_TEST_SUITE_P(
    Logo, Warnings,
    testing::Values(AdviceCase{"none_without_logo_at_L", "L", std::nullopt, {}},
                    AdviceCase{"advice_at_L", "L", good_logo, {advice}},
                    AdviceCase{"advice_at_M", "M", good_logo, {advice}},
                    AdviceCase{"advice_for_lower_case_q", "q", good_logo, {advice}},
                    AdviceCase{"advice_for_empty_logo", "M", std::vector<std::uint8_t>{}, {advice}},
                    AdviceCase{"none_at_Q", "Q", good_logo, {}}, AdviceCase{"none_at_H", "H", good_logo, {}},
                    AdviceCase{"undecodable_logo", "H", std::vector<std::uint8_t>{'n', 'o', 'p', 'e'},
                               {"Failed to load logo image: Unsupported image format"}},
                    AdviceCase{"advice_then_undecodable", "L", std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
                               {advice, "Failed to load logo image: Invalid PNG data: end of stream"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogoSize, LimitIsFiveMebibytesInclusive) {
  struct Case { std::size_t bytes; const char* error; };
  const Case cases[] = {
      {5'242'880, nullptr},
      {5'242'881, "Logo data size (5.00 MB) exceeds maximum allowed size (5.00 MB)"},
      {6'291'456, "Logo data size (6.00 MB) exceeds maximum allowed size (5.00 MB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // A real PNG padded with trailing bytes: still decodable at the limit.
    std::vector<std::uint8_t> logo = good_logo;
    logo.resize(c.bytes, 0);
    auto r = generate_qr_image(with_logo("H", logo, 0.2f));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_TRUE(r->logo_applied);
    }
  }
}

TEST(Logo, IsDrawnBeforeTheBackgroundTurnsSeeThrough) {
  // A logo of exactly the background colour becomes see-through with it.
  QRCodeOptions o = with_logo("H", png_of(solid(20, 20, {255, 255, 255})), 0.2f);
  o.transparency = 100;
  const image::Image img = decode_png_or_die(generate_qr_image(o)->png);
  ASSERT_EQ(img.channels, 4);
  for (std::uint32_t y = 80; y < 120; ++y)
    for (std::uint32_t x = 80; x < 120; ++x) ASSERT_EQ(img.pixels[(y * 200 + x) * 4 + 3], 0) << x << "," << y;
}

TEST(Logo, IsDrawnSmallerOnlyWhereNoSymbolCanCarryItAtItsSize) {
  // All white but the logo, so its drawn box shows.
  auto drawn = [](std::uint32_t size, float ratio) {
    QRCodeOptions o = with_logo("H", png_of(solid(10, 10, {255, 0, 0})), ratio);
    o.size = size;
    o.foreground_color = {255, 255, 255};
    auto r = generate_qr_image(o);
    EXPECT_TRUE(r && r->logo_applied);
    EXPECT_FLOAT_EQ(r->logo_ratio_used, ratio);  // what was asked is still what is reported
    return changed_box(decode_png_or_die(r->png));
  };
  EXPECT_EQ(drawn(1000, 0.2f), (Box{400, 400, 200, 200}));  // carried at its size by a larger symbol
  const Box small = drawn(200, 0.4f);  // no symbol with modules of 4 px carries 80 px
  EXPECT_LT(small.w, 80u);
  EXPECT_GE(small.w, 40u);
  EXPECT_EQ(small.w, small.h);
}

// The PNG tells the editor what the rule chose: the text of the chunk named LOGO_FIT_KEYWORD.
std::optional<std::string> logo_fit_text(const std::vector<std::uint8_t>& png) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = (std::size_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const std::string body(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    const std::string keyword(LOGO_FIT_KEYWORD);
    if (type == "tEXt" && body.rfind(keyword + '\0', 0) == 0) return body.substr(keyword.size() + 1);
    at += 12 + length;
  }
  return std::nullopt;
}

TEST(Logo, ThePngTellsTheRatioDrawnAndTheSymbolChosen) {
  QRCodeOptions o = with_logo("M", png_of(solid(10, 10, {255, 0, 0})), 0.3f);
  auto choice = symbol_choice(o);
  ASSERT_TRUE(choice);
  auto r = generate_qr_image(o);
  ASSERT_TRUE(r);
  const char* limits[] = {"none", "repair", "patterns"};
  EXPECT_EQ(logo_fit_text(r->png),
            fmt::format("drawn={:.2f};version={};level={};limit={}", choice->logo_ratio_drawn, choice->version,
                        "LMQH"[static_cast<int>(choice->level)], limits[static_cast<int>(choice->logo_limit)]));
  EXPECT_TRUE(image::decode_image(r->png));  // still a well-formed PNG (the chunk's CRC checked)
  o.logo_data.reset();
  auto plain = generate_qr_image(o);
  ASSERT_TRUE(plain);
  EXPECT_EQ(logo_fit_text(plain->png), std::nullopt);
}

TEST(Logo, OnACodeOfSpecksIsDrawnAtTheLeastRatioNotAsAsked) {
  // 80 bytes at level L on 150 px: dots in modules of 3.3 px, too fine for any symbol to give up more
  // than a module or two to a logo; it is still drawn whole and centred at the least ratio.
  QRCodeOptions o = with_logo("L", png_of(solid(10, 10, {255, 0, 0})), 0.3f);
  o.data = std::string(80, 'x');
  o.size = 150;
  o.shape = "dots";
  o.foreground_color = {255, 255, 255};  // all white but the logo
  auto choice = symbol_choice(o);
  ASSERT_TRUE(choice) << choice.error().message;
  EXPECT_NEAR(choice->logo_ratio_drawn, MIN_LOGO_SIZE_RATIO, 1e-5f);
  EXPECT_EQ(choice->logo_limit, LogoLimit::repair);
  auto r = generate_qr_image(o);
  ASSERT_TRUE(r && r->logo_applied);
  EXPECT_FLOAT_EQ(r->logo_ratio_used, 0.3f);
  const Box b = changed_box(decode_png_or_die(r->png));
  EXPECT_EQ(b, (Box{68, 68, 15, 15}));  // trunc(150 x 0.1), centred
}

// The module of a side-n symbol that pixel `px` of the size x size image shows (the quiet zone's
// are negative), as the nearest-neighbour reduction samples the canvas.
int module_at(int n, std::uint32_t size, std::uint32_t px) {
  const std::uint64_t s = module_size_px(static_cast<std::uint32_t>(n), size), big = (n + 8) * s;
  const std::uint64_t c = big == size ? px : ((2 * std::uint64_t{px} + 1) * big) / (2 * std::uint64_t{size});
  return static_cast<int>(c / s) - 4;
}

TEST(Logo, IsDrawnWholeAndCentredWithThePatternsVisibleBesideIt) {
  // An opaque red logo: every pixel of its box is red (nothing drawn over it), every pixel outside
  // is as the symbol drawn without it, the box is centred, and no finder, timing row or the corner
  // alignment pattern reaches into it. Only where the data needs a symbol with a middle pattern
  // does the logo lie over that one.
  struct Case { std::size_t length; const char* level; std::uint32_t size; const char* shape; bool middle; };
  const Case cases[] = {
      {38, "H", 1000, "square", false}, {38, "M", 200, "square", false}, {38, "H", 400, "dots", false},
      {120, "L", 400, "circle", false}, {168, "Q", 640, "rounded", true},
      // Data that needs a symbol with an alignment pattern in its middle.
      {100, "H", 400, "square", true}, {100, "H", 400, "dots", true},
      // Version 5 at H: the symbol grows to 6 at most, short of the middle pattern.
      {40, "H", 500, "square", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes, {}, {} px, {}", c.length, c.level, c.size, c.shape));
    QRCodeOptions o = with_logo(c.level, png_of(solid(10, 10, {255, 0, 0})), 0.4f);
    o.data = std::string(c.length, 'x');
    o.size = c.size;
    o.shape = c.shape;
    auto choice = symbol_choice(o);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->version >= 7, c.middle) << "version " << choice->version;
    const PixelRect box = choice->logo_box;
    ASSERT_GT(box.width, 0u);
    EXPECT_EQ(box.x, c.size / 2 - box.width / 2);
    EXPECT_EQ(box.y, c.size / 2 - box.height / 2);
    EXPECT_GE(choice->logo_ratio_drawn, MIN_LOGO_SIZE_RATIO);
    const image::Image img = decode_png_or_die(generate_qr_image(o)->png);
    const image::Image bare = decode_png_or_die(generate_qr_image(o, false)->png);
    std::size_t wrong_inside = 0, wrong_outside = 0;
    for (std::uint32_t y = 0; y < c.size; ++y)
      for (std::uint32_t x = 0; x < c.size; ++x) {
        const std::size_t at = (std::size_t{y} * c.size + x) * 3;
        const bool inside = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
        if (inside) wrong_inside += img.pixels[at] != 255 || img.pixels[at + 1] != 0 || img.pixels[at + 2] != 0;
        else wrong_outside += std::memcmp(&img.pixels[at], &bare.pixels[at], 3) != 0;
      }
    EXPECT_EQ(wrong_inside, 0u);
    EXPECT_EQ(wrong_outside, 0u);
    const int n = 17 + 4 * choice->version;
    const int x0 = module_at(n, c.size, box.x), x1 = module_at(n, c.size, box.x + box.width - 1);
    const int y0 = module_at(n, c.size, box.y), y1 = module_at(n, c.size, box.y + box.height - 1);
    EXPECT_GT(std::min(x0, y0), 8);
    EXPECT_LT(std::max(x1, y1), n - 9);
    const std::vector<int> al = alignment_centres(choice->version);
    for (std::size_t i = 0; i < al.size(); ++i)
      for (std::size_t j = 0; j < al.size(); ++j) {
        const bool inner = i > 0 && j > 0 && i + 1 < al.size() && j + 1 < al.size();
        if (inner) continue;
        const int cx = al[i], cy = al[j];
        EXPECT_FALSE(x0 <= cx + 2 && x1 >= cx - 2 && y0 <= cy + 2 && y1 >= cy - 2) << "pattern at " << cx << "," << cy;
      }
  }
}

TEST(Logo, IsAsLargeAsTheSmallestSymbolThatCarriesItAllows) {
  // 38 bytes at H and 1000 px: version 5, whose only alignment pattern lies in a corner, carries
  // the logo in its middle; larger symbols would only make the modules finer.
  QRCodeOptions o = with_logo("H", png_of(solid(10, 10, {255, 0, 0})), 0.2f);
  o.size = 1000;
  auto choice = symbol_choice(o);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->version, 5);
  EXPECT_EQ(choice->level, EccLevel::H);
  EXPECT_FLOAT_EQ(choice->logo_ratio_drawn, 0.2f);
  EXPECT_EQ(choice->logo_limit, LogoLimit::none);
  // Asked at 0.4, no symbol restores what a logo that large hides: drawn smaller, and the limit
  // is the repair, not the patterns.
  o.logo_size_ratio = 0.4f;
  choice = symbol_choice(o);
  ASSERT_TRUE(choice);
  EXPECT_LT(choice->logo_ratio_drawn, 0.4f);
  EXPECT_GE(choice->logo_ratio_drawn, 0.25f);
  EXPECT_NE(choice->logo_limit, LogoLimit::none);
}

TEST(Logo, IsPlacedOnTheFinalSizeImage) {
  // 200 px from a 203 px canvas: the logo box follows the 200 px geometry exactly.
  QRCodeOptions o = with_logo("H", png_of(solid(10, 5, {255, 0, 0})), 0.2f);
  o.foreground_color = {255, 255, 255};  // all white but the logo
  const image::Image img = decode_png_or_die(generate_qr_image(o)->png);
  EXPECT_EQ(changed_box(img), (Box{80, 90, 40, 20}));
}

}  // namespace
}  // namespace pagemint::qr
