// Codes must scan from the printed letter: designs go through the composer, the page is rendered
// at 150 and 300 dpi, each code is cut out as a phone would frame it, once clean and twice
// degraded as a phone photo (slight blur, noise, a 3-8 degree turn, mild perspective, JPEG
// quality 70, fixed seeds), and read by zbar, ZXing and OpenCV's WeChat detector; OpenCV's plain
// detector (built here without its decoder) is asked only to locate the code.
//
// PAGEMINT_PRINT_SCAN=full photographs every code six times instead of twice.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pdf/generator.hpp"
#include "qr/generator.hpp"
#include "qr/judges.hpp"
#include "qr/vectorize.hpp"

namespace pagemint::qr {
namespace {

namespace fs = std::filesystem;
using namespace testing_judges;

constexpr double kMargin = 20;      // mm, every side
constexpr double kPageHeight = 297; // mm
constexpr double kPxPerMm = 96.0 / 25.4;

// One code on a page: what it belongs to, its options and place.
struct Code {
  std::string group, name;
  records::QRCodeOptions options;
  records::Position position;
  double side_mm() const { return options.size / kPxPerMm; }
};

struct Page {
  std::vector<Code> codes;
  std::optional<records::Watermark> watermark;
};

std::string address(int n) { return fmt::format("https://pagemint.example/letters/{:04d}?ref=print", n); }

// The editor's new QR code: 200 px, black on white, level M, squares, background transparency 100.
records::QRCodeOptions default_code(std::string data) {
  records::QRCodeOptions o;
  o.data = std::move(data);
  o.size = 200;
  o.foreground_color = {0, 0, 0};
  o.background_color = {255, 255, 255};
  o.error_correction = "M";
  o.shape = "square";
  o.transparency = 100;
  o.corner_style = "square";
  return o;
}

// Codes laid out three by four on ruled pages.
std::vector<Page> paginate(const std::vector<Code>& codes) {
  std::vector<Page> pages;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i % 12 == 0) pages.emplace_back();
    Code c = codes[i];
    const auto k = static_cast<double>(i % 12);
    c.position = {std::fmod(k, 3.0) * 58.0, 196.0 - std::floor(k / 3.0) * 64.0};
    pages.back().codes.push_back(std::move(c));
  }
  return pages;
}

std::vector<Page> designs() {
  std::vector<Code> codes;
  int n = 0;
  for (int i = 0; i < 3; ++i) codes.push_back({"default over lines", "default", default_code(address(n++)), {}});
  for (const char* shape : {"square", "rounded", "circle", "dots", "diamond", "squircle"})
    for (const char* corner : {"square", "rounded", "diamond", "circle"}) {
      auto o = default_code(address(n++));
      o.shape = shape;
      o.corner_style = corner;
      codes.push_back({std::string("corners ") + corner, std::string(shape) + "/" + corner, o, {}});
    }
  for (const auto& kind : logo_kinds()) {
    auto svg = vectorize_logo_to_svg(kind.png);
    EXPECT_TRUE(svg) << kind.name << ": " << (svg ? "" : svg.error().message);
    for (const char* level : {"M", "H"})
      for (const bool vector : {false, true}) {
        auto o = default_code(address(n++));
        o.error_correction = level;
        o.logo_data = kind.png;
        o.logo_size_ratio = std::string(level) == "H" ? MAX_LOGO_SIZE_RATIO_H : MAX_LOGO_SIZE_RATIO;
        if (vector && svg) {
          o.logo_vectorized = true;
          o.logo_vector_data = *svg;
        }
        codes.push_back({vector ? "vector logo" : "raster logo", kind.name + "/" + level, o, {}});
      }
  }
  std::vector<Page> pages = paginate(codes);
  // The watermark at the editor's defaults over a code in the middle of the page.
  Page marked;
  Code centred{"watermark", "DRAFT over a centred code", default_code(address(n++)), {}};
  centred.position = {(210 - 2 * kMargin - centred.side_mm()) / 2, (kPageHeight - 2 * kMargin - centred.side_mm()) / 2};
  marked.codes.push_back(centred);
  marked.watermark = records::Watermark{"DRAFT", 48, {128, 128, 128}, 0.3, 45};
  pages.push_back(marked);
  return pages;
}

void run_or_fail(const std::string& command) {
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command;
}

// One picture of one code.
struct Shot {
  std::size_t page, code;
  int dpi;
  int seed;  // -1: clean
  fs::path file;
};

// The ImageMagick steps of a phone photo, from the seed: every number below is fixed by it.
std::string photo_steps(int seed, int dpi, std::uint32_t w, std::uint32_t h) {
  std::mt19937 rng(static_cast<std::uint32_t>(seed) * 7919u + static_cast<std::uint32_t>(dpi));
  std::uniform_real_distribution<double> turn(3.0, 8.0), inset(0.0, 0.035), coin(0.0, 1.0);
  const double angle = turn(rng) * (coin(rng) < 0.5 ? -1 : 1);
  const double W = w, H = h;
  auto in = [&](double side) { return inset(rng) * side; };
  // Corners pulled in by up to 3.5 % of the side: a camera held a little off square.
  const std::string perspective =
      fmt::format("0,0 {:.1f},{:.1f}  {:.0f},0 {:.1f},{:.1f}  0,{:.0f} {:.1f},{:.1f}  {:.0f},{:.0f} {:.1f},{:.1f}", in(W),
                  in(H), W, W - in(W), in(H), H, in(W), H - in(H), W, H, W - in(W), H - in(H));
  const double blur = dpi >= 300 ? 1.1 : 0.7;
  return fmt::format(
      "-virtual-pixel white -background white -distort Perspective '{}' -rotate {:.2f} -blur 0x{:.1f} "
      "-seed {} -attenuate 0.35 +noise Gaussian -quality 70",
      perspective, angle, blur, seed + 1);
}

struct Tally {
  int read = 0, total = 0;
};

TEST(PrintScan, CodesOnThePrintedPageReadAfterAPhonePhoto) {
  const char* env = std::getenv("PAGEMINT_PRINT_SCAN");
  const int photos = env && std::string(env) == "full" ? 6 : 2;
  const fs::path dir = fs::temp_directory_path() / fmt::format("pagemint_print_scan_{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<Page> pages = designs();

  std::vector<Shot> shots;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    records::TemplateData t;
    t.line_spacing = 10;
    t.margins = {kMargin, kMargin, kMargin, kMargin};
    t.line_start_offset = 0;
    t.line_end_offset = 0;
    for (const Code& c : pages[p].codes) t.qr_codes.push_back({c.options, c.position});
    t.watermark = pages[p].watermark;
    auto pdf = pdf::generate_pdf_document(t, [] { return false; }, [](std::uint8_t) {});
    ASSERT_TRUE(pdf) << pdf.error().message;
    const fs::path file = dir / fmt::format("page{}.pdf", p);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()),
                                                static_cast<std::streamsize>(pdf->size()));
    for (const int dpi : {150, 300}) {
      run_or_fail(fmt::format("pdftoppm -r {} -png -singlefile '{}' '{}'", dpi, file.string(),
                              (dir / fmt::format("page{}_{}", p, dpi)).string()));
      for (std::size_t c = 0; c < pages[p].codes.size(); ++c)
        for (int seed = -1; seed < photos; ++seed)
          shots.push_back({p, c, dpi, seed, dir / fmt::format("p{}c{}_{}_{}.{}", p, c, dpi, seed, seed < 0 ? "png" : "jpg")});
    }
  }

  // Cut out and photograph every shot, on a few threads.
  std::atomic<std::size_t> next{0};
  std::vector<std::string> failed_commands(shots.size());
  auto photograph = [&] {
    for (std::size_t i = next++; i < shots.size(); i = next++) {
      const Shot& s = shots[i];
      const Code& c = pages[s.page].codes[s.code];
      const double frame = 4;  // mm of page around the code
      const double px = s.dpi / 25.4;
      const auto w = static_cast<std::uint32_t>((c.side_mm() + 2 * frame) * px);
      const auto left = static_cast<std::uint32_t>((kMargin + c.position.x - frame) * px);
      const auto top = static_cast<std::uint32_t>((kPageHeight - kMargin - c.position.y - c.side_mm() - frame) * px);
      const std::string cmd = fmt::format(
          "convert '{}' -crop {}x{}+{}+{} +repage {} '{}'", (dir / fmt::format("page{}_{}.png", s.page, s.dpi)).string(),
          w, w, left, top, s.seed < 0 ? std::string() : photo_steps(s.seed, s.dpi, w, w), s.file.string());
      if (std::system(cmd.c_str()) != 0) failed_commands[i] = cmd;
    }
  };
  const unsigned threads = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(photograph);
  for (auto& t : pool) t.join();
  for (const auto& cmd : failed_commands) ASSERT_TRUE(cmd.empty()) << cmd;

  // What each decoder read of each shot.
  std::vector<std::map<std::string, bool>> reads(shots.size());
  next = 0;
  auto decode = [&] {
    for (std::size_t i = next++; i < shots.size(); i = next++) {
      std::ifstream in(shots[i].file, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto img = image::decode_image(bytes);
      const std::string& want = pages[shots[i].page].codes[shots[i].code].options.data;
      reads[i]["zbar"] = img && read_with_zbar(*img) == want;
      reads[i]["zxing"] = img && read_with_zxing(*img) == want;
    }
  };
  pool.clear();
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(decode);
  for (auto& t : pool) t.join();
  {
    const fs::path listing = dir / "shots.txt";
    std::ofstream out(listing);
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < shots.size(); ++i) {
      out << shots[i].file.string() << "\n";
      index[shots[i].file.string()] = i;
    }
    out.close();
    const fs::path answers = dir / "opencv.txt";
    run_or_fail(fmt::format("/usr/bin/python3 '{}/tests/qr/opencv_read.py' '{}' > '{}' 2>/dev/null", PAGEMINT_SOURCE_DIR,
                            listing.string(), answers.string()));
    std::ifstream in(answers);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string path, detector, hex;
      std::getline(fields, path, '\t');
      std::getline(fields, detector, '\t');
      std::getline(fields, hex);
      const auto at = index.find(path);
      if (at == index.end()) continue;  // OpenCV's own notes
      const std::size_t i = at->second;
      if (detector == "opencv") {
        reads[i][detector] = hex == "found";
        continue;
      }
      std::string text;
      for (std::size_t k = 0; k + 1 < hex.size(); k += 2) text += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
      reads[i][detector] = text == pages[shots[i].page].codes[shots[i].code].options.data;
    }
  }

  // Read rates by group, decoder and kind of shot, and the shots the expectations below miss.
  // zbar and WeChat's detector read every shot; ZXing every clean one and all but one photo of
  // each code at each resolution; OpenCV's plain detector locates codes of square modules and
  // corners without a logo in every clean shot and likewise all but one photo. (Their misses are
  // single photos at one seed; the other seed reads.) The code under the watermark reads likewise,
  // but that ZXing's one miss may be its clean shot.
  const std::vector<std::string> decoders = {"zbar", "zxing", "opencv", "wechat"};
  std::map<std::string, std::map<std::string, std::map<std::string, Tally>>> table;  // group, shot kind, decoder
  std::map<std::tuple<std::size_t, std::size_t, int>, std::map<std::string, int>> photo_misses;  // per code and dpi
  std::vector<std::string> groups;
  std::string missed;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const Shot& s = shots[i];
    const Code& c = pages[s.page].codes[s.code];
    if (std::find(groups.begin(), groups.end(), c.group) == groups.end()) groups.push_back(c.group);
    const std::string kind = fmt::format("{} dpi {}", s.dpi, s.seed < 0 ? "clean" : "photo");
    for (const auto& d : decoders) {
      Tally& tally = table[c.group][kind][d];
      ++tally.total;
      tally.read += reads[i][d] ? 1 : 0;
    }
    const bool plain_style = c.options.corner_style == "square" && c.options.shape == "square" && !c.options.logo_data;
    for (const auto& d : decoders) {
      if (reads[i][d] || (d == "opencv" && !plain_style)) continue;
      // Under the watermark's strokes ZXing may miss the clean shot where it reads the photos.
      const bool one_may_miss = s.seed >= 0 || c.group == "watermark";
      const bool forgiven =
          one_may_miss && (d == "zxing" || d == "opencv") && ++photo_misses[{s.page, s.code, s.dpi}][d] <= 1;
      if (!forgiven) missed += fmt::format("{}: {} ({}, {})\n", d, c.name, kind, s.file.filename().string());
    }
  }
  std::cout << fmt::format("{:<20} {:<16}", "group", "shots (opencv: located)");
  for (const auto& d : decoders) std::cout << fmt::format(" {:>8}", d);
  std::cout << "\n";
  for (const auto& g : groups)
    for (const auto& [kind, by_decoder] : table[g]) {
      std::cout << fmt::format("{:<20} {:<16}", g, kind);
      for (const auto& d : decoders) {
        const Tally& t = by_decoder.at(d);
        std::cout << fmt::format(" {:>8}", fmt::format("{}/{}", t.read, t.total));
      }
      std::cout << "\n";
    }
  EXPECT_TRUE(missed.empty()) << "not read:\n" << missed;
  if (missed.empty() && !std::getenv("PAGEMINT_PRINT_SCAN_KEEP")) fs::remove_all(dir);
  else std::cout << "pictures kept in " << dir << "\n";
}

// The vector logo takes the raster logo's place: the page's QR picture is the symbol chosen for
// the raster logo (drawn without it), and the logo is rasterised at the ratio the rule drew.
TEST(PrintScan, VectorLogoIsDrawnOnTheSymbolThePreviewShowsAtItsDrawnSize) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("pagemint_vector_logo_{}", ::getpid());
  fs::create_directories(dir);
  const LogoKind& kind = logo_kinds()[0];
  auto svg = vectorize_logo_to_svg(kind.png);
  ASSERT_TRUE(svg) << svg.error().message;
  auto o = default_code(address(7));
  o.transparency = 0;
  o.logo_data = kind.png;
  o.logo_size_ratio = MAX_LOGO_SIZE_RATIO;
  o.logo_vectorized = true;
  o.logo_vector_data = *svg;
  auto choice = symbol_choice(o);
  ASSERT_TRUE(choice);
  auto plain = generate_qr_image(default_code(address(7)));
  ASSERT_TRUE(plain);
  auto unfitted = symbol_choice(default_code(address(7)));
  ASSERT_TRUE(unfitted);
  ASSERT_TRUE(choice->version != unfitted->version || choice->level != unfitted->level ||
              choice->logo_ratio_drawn < MAX_LOGO_SIZE_RATIO)
      << "the rule must change something for this test to tell";

  records::TemplateData t;
  t.line_spacing = 10;
  t.margins = {kMargin, kMargin, kMargin, kMargin};
  t.qr_codes.push_back({o, {10, 10}});
  auto pdf = pdf::generate_pdf_document(t, [] { return false; }, [](std::uint8_t) {});
  ASSERT_TRUE(pdf) << pdf.error().message;
  const fs::path file = dir / "vector.pdf";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()),
                                              static_cast<std::streamsize>(pdf->size()));
  run_or_fail(fmt::format("pdfimages -png '{}' '{}'", file.string(), (dir / "img").string()));
  auto read = [&](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode_png_or_die(bytes);
  };
  const image::Image qr = read("img-000.png");
  auto expected = generate_qr_image(o, false);
  ASSERT_TRUE(expected);
  EXPECT_EQ(image::to_rgb(qr).pixels, image::to_rgb(decode_png_or_die(expected->png)).pixels);
  const image::Image logo = read("img-001.png");
  // Rasterised at 288 px per inch: three pixels to each of the code's.
  EXPECT_EQ(logo.width, static_cast<std::uint32_t>(choice->logo_ratio_drawn * 200.0f * 3.0f)) << choice->logo_ratio_drawn;
  fs::remove_all(dir);
}

// Where every symbol the data fits in has an alignment pattern in its middle, the raster logo is
// drawn off the middle, and the page draws the vector logo at the same place.
TEST(PrintScan, VectorLogoGoesWhereTheRasterLogoWasMoved) {
  const LogoKind& kind = logo_kinds()[0];
  auto svg = vectorize_logo_to_svg(kind.png);
  ASSERT_TRUE(svg) << svg.error().message;
  auto o = default_code(std::string(100, 'x'));
  o.size = 400;
  o.error_correction = "H";
  o.transparency = 0;
  o.logo_data = kind.png;
  o.logo_size_ratio = 0.3f;
  auto choice = symbol_choice(o);
  ASSERT_TRUE(choice);
  ASSERT_TRUE(choice->logo_offset_x != 0 || choice->logo_offset_y != 0) << "the logo must move for this test to tell";
  auto preview = generate_qr_image(o);
  ASSERT_TRUE(preview);
  o.logo_vectorized = true;
  o.logo_vector_data = *svg;
  records::TemplateData t;
  t.line_spacing = 10;
  t.margins = {kMargin, kMargin, kMargin, kMargin};
  t.qr_codes.push_back({o, {0, 0}});
  auto pdf = pdf::generate_pdf_document(t, [] { return false; }, [](std::uint8_t) {});
  ASSERT_TRUE(pdf) << pdf.error().message;
  const fs::path dir = fs::temp_directory_path() / fmt::format("pagemint_vector_moved_{}", ::getpid());
  fs::create_directories(dir);
  std::ofstream(dir / "p.pdf", std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()),
                                                       static_cast<std::streamsize>(pdf->size()));
  // At 96 dpi one page pixel is one pixel of the code.
  run_or_fail(fmt::format("pdftoppm -r 96 -png -singlefile '{}' '{}'", (dir / "p.pdf").string(), (dir / "p").string()));
  std::ifstream in(dir / "p.png", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const image::Image page = image::to_rgb(decode_png_or_die(bytes));
  const image::Image shown = image::to_rgb(decode_png_or_die(preview->png));
  const auto left = static_cast<std::uint32_t>(kMargin * 96 / 25.4 + 0.5);
  const auto top = static_cast<std::uint32_t>((kPageHeight - kMargin) * 96 / 25.4 + 0.5) - 400;
  // The logo's red tile lies where the preview has it: as many red pixels, around the same centre.
  struct Red {
    double n = 0, x = 0, y = 0;
  };
  auto red = [](const image::Image& img, std::uint32_t x0, std::uint32_t y0) {
    Red r;
    for (std::uint32_t y = 0; y < 400; ++y)
      for (std::uint32_t x = 0; x < 400; ++x) {
        const std::uint8_t* p = &img.pixels[(std::size_t{y0 + y} * img.width + x0 + x) * 3];
        if (p[0] > 150 && p[1] < 100 && p[2] < 100) r.n += 1, r.x += x, r.y += y;
      }
    if (r.n > 0) r.x /= r.n, r.y /= r.n;
    return r;
  };
  const Red want = red(shown, 0, 0), got = red(page, left, top);
  ASSERT_GT(want.n, 1000);
  EXPECT_NEAR(got.n, want.n, want.n * 0.1);
  EXPECT_NEAR(got.x, want.x, 2.0);
  EXPECT_NEAR(got.y, want.y, 2.0);
  // Off the middle, as the rule moved it.
  EXPECT_GT(std::abs(got.x - 200) + std::abs(got.y - 200), 5.0);
  fs::remove_all(dir);

}

}  // namespace
}  // namespace pagemint::qr
