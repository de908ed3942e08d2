// A logo never makes a code unreadable: across logo kinds (an opaque box, a transparent shape, a
// dark one), data lengths, sizes, levels, module shapes and corner styles, every code that a
// decoder reads without its logo it also reads with the largest logo the level accepts. The one
// exception is measured, not hidden: where the data needs a symbol with an alignment pattern in
// its middle (version 7 on), the centred logo covers that pattern, and zbar then loses a few
// codes whatever the logo's size (ZXing none).
//
// The whole sweep (10,080 codes) runs when PAGEMINT_QR_SWEEP=full; otherwise a fixed 1 in 29 of
// it, spread over every logo, shape, corner style, level, size and length.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qr/generator.hpp"
#include "qr/judges.hpp"

namespace pagemint::qr {
namespace {

using namespace testing_judges;

const char* const kShapes[] = {"square", "rounded", "circle", "dots", "diamond", "squircle"};
const char* const kCorners[] = {"square", "rounded", "diamond", "circle"};
const char* const kLevels[] = {"L", "M", "Q", "H"};
const std::uint32_t kSizes[] = {150, 250, 400, 640, 1000};
const std::size_t kLengths[] = {26, 40, 56, 76, 100, 130, 168};

// A web address of exactly `length` bytes; its tail differs with the length.
std::string address_of(std::size_t length) {
  std::string s = "https://pagemint.example/t/";
  std::uint32_t x = static_cast<std::uint32_t>(length) * 2654435761u;
  while (s.size() < length) {
    x = x * 1103515245u + 12345u;
    s += "abcdefghijklmnopqrstuvwxyz0123456789"[(x >> 16) % 36];
  }
  s.resize(length);
  return s;
}

struct Code {
  std::size_t logo;  // index into logo_kinds()
  std::string shape, corner, level;
  std::uint32_t size;
  std::size_t length;
  std::string name() const {
    return logo_kinds()[logo].name + "/" + shape + "/" + corner + "/" + level + "/" + std::to_string(size) + "px/" + std::to_string(length) + " bytes";
  }
};

records::QRCodeOptions options_for(const Code& c, const std::vector<std::uint8_t>* logo) {
  records::QRCodeOptions o = scan_options(address_of(c.length), c.size, c.level, c.shape, c.corner);
  if (logo) {
    o.logo_data = *logo;
    o.logo_size_ratio = c.level == "H" ? MAX_LOGO_SIZE_RATIO_H : MAX_LOGO_SIZE_RATIO;
  }
  return o;
}

// What each decoder read of one code, without and with its logo.
struct Reads {
  bool zbar_plain = false, zxing_plain = false, zbar_logo = false, zxing_logo = false;
  std::string symbol;  // the symbol drawn with the logo
  bool over_middle = false;  // the logo covers the middle alignment pattern
  float drawn_share = 0;  // the drawn logo ratio over the asked one
};

Reads read_code(const Code& c) {
  const std::vector<std::uint8_t>& logo = logo_kinds()[c.logo].png;
  Reads r;
  const std::string data = address_of(c.length);
  for (const bool with_logo : {false, true}) {
    const auto o = options_for(c, with_logo ? &logo : nullptr);
    auto rendered = generate_qr_image(o);
    if (!rendered) {
      ADD_FAILURE() << c.name() << ": " << rendered.error().message;
      return r;
    }
    const image::Image img = decode_png_or_die(rendered->png);
    (with_logo ? r.zbar_logo : r.zbar_plain) = read_with_zbar(img) == data;
    (with_logo ? r.zxing_logo : r.zxing_plain) = read_with_zxing(img) == data;
  }
  if (auto choice = symbol_choice(options_for(c, &logo))) {
    r.over_middle = choice->version >= 7;
    r.drawn_share = choice->logo_ratio_drawn / *options_for(c, &logo).logo_size_ratio;
    r.symbol = "version " + std::to_string(choice->version) + "-" + "LMQH"[static_cast<int>(choice->level)] +
               ", logo drawn at " + std::to_string(choice->logo_ratio_drawn).substr(0, 4);
  }
  return r;
}

std::vector<Code> sweep(bool full) {
  std::vector<Code> codes;
  std::size_t i = 0;
  for (std::size_t logo = 0; logo < logo_kinds().size(); ++logo)
    for (const char* shape : kShapes)
      for (const char* corner : kCorners)
        for (const char* level : kLevels)
          for (std::uint32_t size : kSizes)
            for (std::size_t length : kLengths)
              // 1 in 29: prime to every count above, so the sample meets every value of each.
              if (full || (i++ % 29) == 0) codes.push_back({logo, shape, corner, level, size, length});
  return codes;
}

TEST(LogoSweep, EveryCodeThatReadsWithoutItsLogoReadsWithTheLargestLogo) {
  const char* env = std::getenv("PAGEMINT_QR_SWEEP");
  const bool full = env && std::string(env) == "full";
  const std::vector<Code> codes = sweep(full);
  std::vector<Reads> reads(codes.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < codes.size(); i = next++) reads[i] = read_code(codes[i]);
  };
  std::vector<std::thread> pool;
  const unsigned threads = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();

  // Failures by decoder and shape, and codes neither reads even without a logo.
  std::map<std::string, int> lost;
  std::map<std::string, std::pair<int, int>> over_middle;  // lost, read without the logo
  int unreadable_plain = 0;
  float drawn_share = 0;
  std::string listing;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const Reads& r = reads[i];
    if (!r.zbar_plain || !r.zxing_plain) ++unreadable_plain;
    drawn_share += r.drawn_share;
    for (const auto& [decoder, plain, with_logo] :
         {std::tuple{"zbar", r.zbar_plain, r.zbar_logo}, std::tuple{"zxing", r.zxing_plain, r.zxing_logo}}) {
      if (r.over_middle && plain) ++over_middle[decoder].second;
      if (!plain || with_logo) continue;
      if (r.over_middle) {
        ++over_middle[decoder].first;
        if (std::string(decoder) == "zbar") continue;
      }
      ++lost[std::string(decoder) + " " + codes[i].shape + "/" + codes[i].corner + " corners"];
      listing += std::string(decoder) + " " + codes[i].name() + " (" + r.symbol + ")\n";
    }
  }
  std::cout << codes.size() << " codes, " << unreadable_plain << " not read by both without a logo; logos drawn at "
            << 100.0f * drawn_share / static_cast<float>(codes.size()) << " % of the asked ratio on average\n";
  for (const auto& [what, count] : lost) std::cout << "  lost with the logo: " << what << ": " << count << "\n";
  for (const auto& [decoder, counts] : over_middle)
    std::cout << "  " << decoder << " lost " << counts.first << " of " << counts.second << " codes with the middle pattern covered\n";
  EXPECT_TRUE(listing.empty()) << "read without the logo, not with it:\n" << listing;
  // In the sample zbar loses 9 of 127 such codes, about 1 in 14.
  EXPECT_LE(over_middle["zbar"].first * 10, over_middle["zbar"].second)
      << "zbar lost more than 1 in 10 codes whose logo covers the middle pattern";
}

// A contact sheet of the logo kinds at 200, 400 and 1000 px, each labelled with the size asked
// and drawn: PAGEMINT_QR_CONTACT_SHEET=<folder> writes it there as contact_sheet.png (ImageMagick).
TEST(LogoSweep, ContactSheetOnRequest) {
  const char* folder = std::getenv("PAGEMINT_QR_CONTACT_SHEET");
  if (!folder) GTEST_SKIP() << "set PAGEMINT_QR_CONTACT_SHEET to a folder to make the sheet";
  const std::filesystem::path dir(folder);
  std::filesystem::create_directories(dir);
  std::string inputs;
  int k = 0;
  for (const auto& kind : logo_kinds())
    for (const char* level : {"M", "H"})
      for (const std::uint32_t size : {200u, 400u, 1000u}) {
        auto o = scan_options(address_of(40), size, level, "square", "square");
        o.logo_data = kind.png;
        o.logo_size_ratio = std::string(level) == "H" ? MAX_LOGO_SIZE_RATIO_H : MAX_LOGO_SIZE_RATIO;
        auto r = generate_qr_image(o);
        auto c = symbol_choice(o);
        ASSERT_TRUE(r && c);
        const auto file = dir / ("code" + std::to_string(k++) + ".png");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(r->png.data()),
                                                    static_cast<std::streamsize>(r->png.size()));
        const std::string label = kind.name + " " + std::to_string(size) + "px " + level + ": asked " +
                                  std::to_string(static_cast<int>(*o.logo_size_ratio * 100 + 0.5f)) + "%, drawn " +
                                  std::to_string(static_cast<int>(c->logo_ratio_drawn * 100 + 0.5f)) + "% (v" +
                                  std::to_string(c->version) + "-" + "LMQH"[static_cast<int>(c->level)] + ")";
        inputs += " -label '" + label + "' '" + file.string() + "'";
      }
  const std::string cmd = "montage" + inputs + " -resize 300x300 -tile 6x -geometry +6+6 -font DejaVu-Sans -pointsize 11 '" +
                          (dir / "contact_sheet.png").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace
}  // namespace pagemint::qr
