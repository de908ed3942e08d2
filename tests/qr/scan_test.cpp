// Every drawing style must scan: outside decoders read each rendered code back to its data.

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "qr/generator.hpp"
#include "qr/judges.hpp"

namespace pagemint::qr {
namespace {

using records::GradientDirection;
using records::QRCodeOptions;
using namespace testing_judges;

// One rendering case. name() builds the label used in failure lines; for example
// {"dots","circle","H",false,true,0.4f,200} gives "dots/circle/H/solid/see-through/logo
// 0.4/200px", since std::to_string(0.4f) is "0.400000" and only its first three characters are
// kept.
struct Combination {
  std::string shape, corner, level;
  bool gradient;
  bool see_through;
  float logo_ratio;  // 0: no logo
  std::uint32_t size;
  std::string name() const {
    return shape + "/" + corner + "/" + level + (gradient ? "/gradient" : "/solid") +
           (see_through ? "/see-through" : "/opaque") + "/logo " + std::to_string(logo_ratio).substr(0, 3) + "/" +
           std::to_string(size) + "px";
  }
};

// Starts from scan_options for the data, size, level, shape and corner, then adds only what the
// case asks for: a diagonal gradient, transparency 100, or the shared logo with its ratio. A ratio
// of 0 leaves logo_data unset.
QRCodeOptions options_for(const Combination& c, const std::string& data, const std::vector<std::uint8_t>& logo) {
  QRCodeOptions o = scan_options(data, c.size, c.level, c.shape, c.corner);
  if (c.gradient) o.foreground_gradient = records::GradientOptions{{10, 10, 120}, {120, 10, 40}, GradientDirection::diagonal};
  if (c.see_through) o.transparency = 100;
  if (c.logo_ratio > 0) {
    o.logo_data = logo;
    o.logo_size_ratio = c.logo_ratio;
  }
  return o;
}

// Shape and corner names are passed to scan_options as given; each test walks every pairing of
// them.
const char* const kShapes[] = {"square", "rounded", "circle", "dots", "diamond", "squircle"};
const char* const kCorners[] = {"square", "rounded", "diamond", "circle"};
const char* const kLevels[] = {"L", "M", "Q", "H"};

// The largest logo ratio the editor and the command accept at the level.
float largest_ratio(const std::string& level) { return level == "H" ? 0.4f : 0.3f; }

// Renders every combination and reads it with both decoders, spread over the machine's cores;
// answers the decoder and name of each one that did not read back `data`.
std::vector<std::string> unreadable(const std::vector<Combination>& combos, const std::string& data) {
  const std::vector<std::uint8_t> logo = opaque_logo();
  // One slot per combination, written only by the worker that drew that index, so no lock is
  // needed; a slot left empty means the combination read back correctly.
  std::vector<std::string> failures(combos.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // next++ is atomic, so each index goes to exactly one worker, and a worker stops once its draw
    // passes the end. With 3 combinations and 2 workers, indices 0 to 2 are rendered and the draws
    // of 3 and 4 end both loops.
    for (std::size_t i = next++; i < combos.size(); i = next++) {
      const Combination& c = combos[i];
      auto r = generate_qr_image(options_for(c, data, logo));
      if (!r) {
        failures[i] = "render " + c.name() + ": " + r.error().message;
        continue;
      }
      auto img = image::decode_image(r->png);
      if (!img) {
        failures[i] = "png " + c.name();
        continue;
      }
      // Both decoders are always tried, so one combination can add two lines, one for each decoder
      // that misread it.
      if (read_with_zbar(*img) != data) failures[i] += "zbar " + c.name() + "\n";
      if (read_with_zxing(*img) != data) failures[i] += "zxing " + c.name() + "\n";
    }
  };
  std::vector<std::thread> pool;
  // Between 2 and 16 workers: hardware_concurrency may answer 0, which gives 2, and a 32-core
  // machine gives 16.
  const unsigned threads = std::max(2u, std::min(16u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  // Keeps only the failed slots, in the order of combos.
  std::vector<std::string> out;
  for (auto& f : failures)
    if (!f.empty()) out.push_back(std::move(f));
  return out;
}

std::string listing(const std::vector<std::string>& failures) {
  std::string out;
  for (const auto& f : failures) out += f;
  return out;
}

// 33 bytes: version 4 at level H, version 3 at level L without a logo.
const std::string kData = "https://pagemint.example/t/8f3a9c";

// 6 shapes × 4 corners × 4 levels × 3 sizes × 2 ratios make 576 solid, opaque combinations; the
// ratio is 0 or largest_ratio, which is 0.4 at H and 0.3 at the other levels.
TEST(Scan, EveryShapeCornerAndLevelReadsAtEverySizeWithAndWithoutTheLargestLogo) {
  std::vector<Combination> combos;
  for (const char* shape : kShapes)
    for (const char* corner : kCorners)
      for (const char* level : kLevels)
        for (std::uint32_t size : {200u, 500u, 1000u})
          for (float ratio : {0.0f, largest_ratio(level)})
            combos.push_back({shape, corner, level, false, false, ratio, size});
  const auto failures = unreadable(combos, kData);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << combos.size() << " unreadable:\n" << listing(failures);
}

// Everything at level H: 6 × 4 × 2 gradients × 2 transparencies × 5 ratios × 2 sizes make 960
// combinations, up to the largest ratio H accepts.
TEST(Scan, GradientsSeeThroughAndEveryLogoRatioRead) {
  std::vector<Combination> combos;
  for (const char* shape : kShapes)
    for (const char* corner : kCorners)
      for (bool gradient : {false, true})
        for (bool see_through : {false, true})
          for (float ratio : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f})
            for (std::uint32_t size : {164u, 200u})  // 4 px per module exactly; the 200 px preview
              combos.push_back({shape, corner, "H", gradient, see_through, ratio, size});
  const auto failures = unreadable(combos, kData);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << combos.size() << " unreadable:\n" << listing(failures);
}

// Each case is drawn plain black on white at 400 px, and both decoders must return exactly the
// input, so blanks at the ends and every byte must survive encoding.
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
    // ASSERT inside the loop leaves the whole test, so cases after a failed render are not
    // checked.
    ASSERT_TRUE(r) << r.error().message;
    const image::Image img = decode_png_or_die(r->png);
    EXPECT_EQ(read_with_zxing(img), c.data);
    EXPECT_EQ(read_with_zbar(img), c.data);
  }
}

}  // namespace
}  // namespace pagemint::qr
