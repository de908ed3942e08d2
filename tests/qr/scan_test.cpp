// Every drawing style must scan: outside decoders read each rendered code back to its data.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "qr/generator.hpp"
#include "qr/judges.hpp"

namespace pagemint::qr {
namespace {

using records::GradientDirection;
using records::QRCodeOptions;
using namespace testing_judges;

// An opaque logo: a red tile with a white disc, the hardest kind for a scanner (it hides every
// module beneath it).
std::vector<std::uint8_t> opaque_logo() {
  image::Image img{64, 64, 4, {}};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool disc = (x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5) < 18 * 18;
      img.pixels.insert(img.pixels.end(), {200, static_cast<std::uint8_t>(disc ? 255 : 30),
                                           static_cast<std::uint8_t>(disc ? 255 : 30), 255});
    }
  return *image::encode_png(img);
}

struct Combination {
  std::string shape, corner;
  bool gradient;
  bool see_through;
  float logo_ratio;  // 0: no logo
  std::uint32_t size;
  std::string name() const {
    return shape + "/" + corner + (gradient ? "/gradient" : "/solid") + (see_through ? "/see-through" : "/opaque") +
           "/logo " + std::to_string(logo_ratio).substr(0, 3) + "/" + std::to_string(size) + "px";
  }
};

QRCodeOptions options_for(const Combination& c, const std::string& data, const std::vector<std::uint8_t>& logo) {
  QRCodeOptions o;
  o.data = data;
  o.size = c.size;
  o.foreground_color = {20, 20, 60};
  o.background_color = {255, 255, 240};
  // Assigned from a std::string temporary: g++ 12 at -O3 warns falsely (-Wrestrict) on a literal here.
  o.error_correction = std::string("H");
  o.shape = c.shape;
  o.corner_style = c.corner;
  if (c.gradient) o.foreground_gradient = records::GradientOptions{{10, 10, 120}, {120, 10, 40}, GradientDirection::diagonal};
  if (c.see_through) o.transparency = 100;
  if (c.logo_ratio > 0) {
    o.logo_data = logo;
    o.logo_size_ratio = c.logo_ratio;
  }
  return o;
}

enum class Judge { zbar, zxing };

// Combinations that the styles allow but a decoder cannot read (the drawing stays as it is):
// - an opaque logo at the level-H cap of 0.4 hides 16 of the 33 module rows and columns at the
//   centre, about a quarter of the symbol, which is more than level H restores;
// - finder modules drawn one by one as diamonds leave gaps that break the finder's run pattern;
//   zbar still finds them at exactly 4 px per module, ZXing never;
// - ZXing finds no finder drawn as separate circles, nor separate rounded squares once modules
//   are 5 px or more.
// The module shape never matters: the decoders sample module centres.
bool expected_unreadable(Judge judge, const Combination& c) {
  if (c.logo_ratio > 0.35f) return true;
  if (c.corner == "diamond") return judge == Judge::zxing || c.size != 164;
  if (judge == Judge::zxing) return c.corner == "circle" || (c.corner == "rounded" && c.size != 164);
  return false;
}

TEST(Scan, EveryStyleDecodesWithBothJudgesWithinTheirKnownLimits) {
  // 33 bytes: version 4 at level H (n = 33, 41 modules with the quiet zone).
  const std::string data = "https://pagemint.example/t/8f3a9c";
  const std::vector<std::uint8_t> logo = opaque_logo();
  std::set<std::string> unreadable;
  int checked = 0;
  for (const char* shape : {"square", "rounded", "circle", "dots", "diamond", "squircle"})
    for (const char* corner : {"square", "rounded", "diamond", "circle"})
      for (bool gradient : {false, true})
        for (bool see_through : {false, true})
          for (float ratio : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f})
            for (std::uint32_t size : {164u, 200u}) {  // 4 px per module exactly; the 200 px preview
              const Combination c{shape, corner, gradient, see_through, ratio, size};
              auto r = generate_qr_image(options_for(c, data, logo));
              ASSERT_TRUE(r) << c.name() << ": " << r.error().message;
              const image::Image img = decode_png_or_die(r->png);
              const auto zbar = read_with_zbar(img);
              const auto zxing = read_with_zxing(img);
              ++checked;
              if (zbar != data && !expected_unreadable(Judge::zbar, c)) unreadable.insert("zbar " + c.name());
              if (zxing != data && !expected_unreadable(Judge::zxing, c)) unreadable.insert("zxing " + c.name());
            }
  EXPECT_GT(checked, 0);
  std::string listing;
  for (const auto& u : unreadable) listing += "  " + u + "\n";
  EXPECT_TRUE(unreadable.empty()) << "unreadable:\n" << listing;
}

TEST(Scan, DataIsEncodedUntrimmedAndByteExact) {
  struct Case { const char* name; std::string data; const char* level; };
  const Case cases[] = {
      {"blanks_around", " a ", "M"},
      {"utf8_kanji_range", "\xe6\x9d\xb1\xe4\xba\xac \xe6\x97\xa5\xe6\x9c\xac", "Q"},  // would fit Kanji mode
      {"mixed_modes", "ORDER 000123456789 of 2026-12-16, ref abc/DEF", "H"},
      {"digits_only", std::string(300, '9'), "L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QRCodeOptions o;
    o.data = c.data;
    o.size = 400;
    o.foreground_color = {0, 0, 0};
    o.background_color = {255, 255, 255};
    o.error_correction = c.level;
    o.shape = std::string("square");
    auto r = generate_qr_image(o);
    ASSERT_TRUE(r) << r.error().message;
    const image::Image img = decode_png_or_die(r->png);
    EXPECT_EQ(read_with_zxing(img), c.data);
    EXPECT_EQ(read_with_zbar(img), c.data);
  }
}

}  // namespace
}  // namespace pagemint::qr
