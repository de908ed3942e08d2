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

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qr/generator.hpp"
#include "qr/judges.hpp"
#include "qr/phone.hpp"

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


namespace table {

// The code as the page prints it, at 300 dpi, on a margin of white paper.
image::Image printed(const records::QRCodeOptions& o, std::uint32_t margin) {
  auto page = render_qr_for_page(o);
  if (!page) return {};
  const auto side = static_cast<std::uint32_t>(o.size * 300.0 / 96.0 + 0.5);
  const image::Image at_300 = image::resize_nearest(*page, side, side);
  const std::uint32_t w = side + 2 * margin;
  image::Image out{w, w, 3, std::vector<std::uint8_t>(std::size_t{w} * w * 3, 255)};
  for (std::uint32_t y = 0; y < side; ++y)
    std::copy_n(&at_300.pixels[std::size_t{y} * side * 3], std::size_t{side} * 3,
                &out.pixels[(std::size_t{y + margin} * w + margin) * 3]);
  return out;
}

struct Row {
  std::uint32_t size = 0;
  std::string level;
  std::size_t length = 0;
  float asked = 0;
  float drawn = 0;          // the logo's side over the code's, measured from the preview's pixels
  double off_x = 0, off_y = 0;  // its centre's distance from the code's, pixels
  std::string symbol;
  int clean_zbar = 0, clean_zxing = 0, photos = 0, photo_total = 0;  // the clean shot read; photos read
};

}  // namespace table

// The logo table and contact sheet: 100 to 500 px, levels M and H, asked 10 to 40 %, short and
// 60 to 120 byte data; the ratio drawn and the place as measured from the preview's pixels, read
// rates of the print (clean) and of phone photos by zbar and ZXing. PAGEMINT_QR_LOGO_TABLE=<folder>
// writes logo_table.txt and logo_sheet.png there.
TEST(LogoSweep, LogoTableOnRequest) {
  const char* folder = std::getenv("PAGEMINT_QR_LOGO_TABLE");
  if (!folder) GTEST_SKIP() << "set PAGEMINT_QR_LOGO_TABLE to a folder to make the table";
  const std::filesystem::path dir(folder);
  std::filesystem::create_directories(dir);
  const auto& logo = logo_kinds()[0].png;  // the opaque box: a red tile, every module under it hidden
  std::vector<table::Row> rows;
  for (const std::uint32_t size : {100u, 200u, 300u, 500u})
    for (const char* level : {"M", "H"})
      for (const std::size_t length : {26u, 60u, 90u, 120u})
        for (const float asked : {0.10f, 0.15f, 0.20f, 0.25f, 0.30f, 0.35f, 0.40f}) {
          if (asked > 0.31f && std::string(level) != "H") continue;
          table::Row row;
          row.size = size;
          row.level = level;
          row.length = length;
          row.asked = asked;
          rows.push_back(row);
        }
  constexpr int kPhotos = 4;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < rows.size(); i = next++) {
      table::Row& r = rows[i];
      auto o = scan_options(address_of(r.length), r.size, r.level, "square", "square");
      o.logo_data = logo;
      o.logo_size_ratio = r.asked;
      auto preview = generate_qr_image(o);
      auto choice = symbol_choice(o);
      if (!preview || !choice) continue;
      r.symbol = std::to_string(choice->version) + "-" + "LMQH"[static_cast<int>(choice->level)];
      const image::Image img = image::to_rgb(decode_png_or_die(preview->png));
      std::uint32_t x0 = img.width, y0 = img.height, x1 = 0, y1 = 0;
      for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
          const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 3];
          if (p[0] > p[1] + 60 && p[0] > p[2] + 60) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
      if (x1 >= x0) {
        r.drawn = static_cast<float>(x1 - x0 + 1) / static_cast<float>(r.size);
        r.off_x = (x0 + x1 + 1) / 2.0 - r.size / 2.0;
        r.off_y = (y0 + y1 + 1) / 2.0 - r.size / 2.0;
      }
      std::ofstream(dir / ("preview" + std::to_string(i) + ".png"), std::ios::binary)
          .write(reinterpret_cast<const char*>(preview->png.data()), static_cast<std::streamsize>(preview->png.size()));
      const auto margin = static_cast<std::uint32_t>(r.size * 300.0 / 96.0 * 0.15);
      const image::Image print = table::printed(o, margin);
      r.clean_zbar = read_with_zbar(print) == o.data;
      r.clean_zxing = read_with_zxing(print) == o.data;
      for (int k = 0; k < kPhotos; ++k) {
        const auto shot = testing_phone::random_shot(static_cast<std::uint32_t>(i * 31 + k));
        const image::Image photo =
            testing_phone::decode_photo(testing_phone::photograph(print, margin, margin, print.width - 2.0 * margin, shot));
        r.photos += (read_with_zbar(photo) == o.data) + (read_with_zxing(photo) == o.data);
        r.photo_total += 2;
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < 4; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();

  std::ofstream out(dir / "logo_table.txt");
  out << "size level bytes | asked -> drawn (symbol) ... | off centre (px) | clean reads zbar, ZXing | photo reads (both)\n";
  std::string inputs;
  for (std::size_t i = 0; i < rows.size();) {
    const table::Row& first = rows[i];
    std::string line = fmt::format("{:>4} {} {:>3} |", first.size, first.level, first.length);
    double worst_off = 0;
    int clean_zbar = 0, clean_zxing = 0, clean_total = 0, photos = 0, photo_total = 0;
    for (; i < rows.size() && rows[i].size == first.size && rows[i].level == first.level && rows[i].length == first.length; ++i) {
      const table::Row& r = rows[i];
      line += fmt::format(" {:.0f}->{:.1f} ({})", r.asked * 100, r.drawn * 100, r.symbol);
      worst_off = std::max({worst_off, std::fabs(r.off_x), std::fabs(r.off_y)});
      clean_zbar += r.clean_zbar;
      clean_zxing += r.clean_zxing;
      ++clean_total;
      photos += r.photos;
      photo_total += r.photo_total;
      if ((r.size == 200 || r.size == 500) && (r.length == 26 || r.length == 120))
        inputs += fmt::format(" -label '{} px {} {} B: {:.0f}->{:.1f} %' '{}'", r.size, r.level, r.length, r.asked * 100,
                              r.drawn * 100, (dir / ("preview" + std::to_string(i) + ".png")).string());
    }
    line += fmt::format(" | {:.1f} | {}/{} {}/{} | {}/{} ({:.0f} %)", worst_off, clean_zbar, clean_total, clean_zxing, clean_total, photos, photo_total,
                        100.0 * photos / std::max(1, photo_total));
    out << line << "\n";
  }
  out.close();
  const std::string cmd = "montage" + inputs + " -resize 200x200 -tile 12x -geometry +4+4 -pointsize 10 '" +
                          (dir / "logo_sheet.png").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
}  // namespace
}  // namespace pagemint::qr
