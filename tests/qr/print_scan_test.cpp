// Codes must scan from the printed letter as a phone photographs it. Designs go to the
// generate_pdf command as the page sends them, the page is rendered at 300 dpi, and each code is
// read clean (cut out with a margin of page) and from phone photos: turned up to 45 degrees, the
// code 120 to 250 px in the photo, tilted up to 25 degrees, light falling off to the corners,
// a shadow on half of them, defocus and shake, sensor noise, JPEG quality 40 to 60, tinted paper
// (tests/qr/phone.hpp; every number fixed by the shot's seed). zbar, ZXing and OpenCV's WeChat
// detector read them; each style group has its own test, so ctest runs them side by side.
//
// PAGEMINT_PRINT_SCAN=full takes three times as many photos; PAGEMINT_PRINT_SCAN_KEEP keeps the
// pictures.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../commands/support.hpp"
#include "pdf/generator.hpp"
#include "qr/generator.hpp"
#include "qr/judges.hpp"
#include "qr/phone.hpp"
#include "qr/vectorize.hpp"

namespace pagemint::qr {
namespace {

namespace fs = std::filesystem;
using namespace testing_judges;

constexpr double kMargin = 20;      // mm, every side
constexpr double kPageHeight = 297; // mm
constexpr double kPxPerMm = 96.0 / 25.4;
constexpr int kDpi = 300;

// One code on a page: its options and place.
struct Code {
  std::string name;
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

// Codes laid out in rows on ruled pages, as many to a row and a page as fit.
std::vector<Page> paginate(const std::vector<Code>& codes) {
  std::vector<Page> pages(1);
  double x = 0, y_top = 257, row_height = 0;
  for (Code c : codes) {
    const double side = c.side_mm() + 6;
    if (x + side > 170) x = 0, y_top -= row_height, row_height = 0;
    if (y_top - side < 0) pages.emplace_back(), x = 0, y_top = 257, row_height = 0;
    c.position = {x, y_top - c.side_mm()};
    x += side;
    row_height = std::max(row_height, side);
    pages.back().codes.push_back(std::move(c));
  }
  return pages;
}

// The design of one page as the page's bridge sends it.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') out += '\\', out += ch;
    else if (c < 0x20) out += fmt::format("\\u{:04x}", c);
    else out += ch;
  }
  return out + "\"";
}

std::string colour(records::RgbColor c) { return fmt::format("[{},{},{}]", c.r, c.g, c.b); }

std::string design_of(const Page& page) {
  std::string list;
  for (const Code& c : page.codes) {
    const auto& o = c.options;
    std::string opts = fmt::format(R"("data":{},"size":{},"foreground_color":{},"background_color":{},)"
                                   R"("error_correction":{},"shape":{})",
                                   quoted(o.data), o.size, colour(o.foreground_color), colour(o.background_color),
                                   quoted(o.error_correction), quoted(o.shape));
    if (o.corner_style) opts += ",\"corner_style\":" + quoted(*o.corner_style);
    if (o.transparency) opts += fmt::format(",\"transparency\":{}", *o.transparency);
    if (o.logo_data) opts += ",\"logo_data\":" + commands::testing::bytes_json(*o.logo_data);
    if (o.logo_size_ratio) opts += fmt::format(",\"logo_size_ratio\":{}", *o.logo_size_ratio);
    if (o.logo_vectorized) opts += fmt::format(",\"logo_vectorized\":{}", *o.logo_vectorized ? "true" : "false");
    if (o.logo_vector_data) opts += ",\"logo_vector_data\":" + quoted(*o.logo_vector_data);
    if (!list.empty()) list += ",";
    list += "{\"options\":{" + opts + "}," + fmt::format(R"("position":{{"x":{},"y":{}}}}})", c.position.x, c.position.y);
  }
  std::string extra = "\"line_start_offset\":0,\"line_end_offset\":0,\"qr_codes\":[" + list + "]";
  if (page.watermark) {
    const auto& w = *page.watermark;
    extra += fmt::format(R"(,"watermark":{{"text":{},"font_size":{},"color":{},"opacity":{},"angle":{}}})",
                         quoted(w.text), w.font_size, colour(w.color), w.opacity, w.angle);
  }
  return commands::testing::design_json(extra);
}
void run_or_fail(const std::string& command) {
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command;
}

std::vector<std::uint8_t> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

const std::vector<std::string> kDecoders = {"zbar", "zxing", "wechat"};

// A style group: its pages, the photos taken of each code, and the least share of photos each
// decoder must read (set some ten points below what they read now). Every clean shot must read in
// every decoder, but where `clean_least` says otherwise.
struct Group {
  std::string name;
  std::vector<Page> pages;
  int photos = 4;
  std::map<std::string, double> least;
  std::map<std::string, double> clean_least = {};
};

// The sizes the editor offers at every level, in the editor's default look.
Group sizes_group() {
  std::vector<Code> codes;
  int n = 100;
  for (const std::uint32_t size : {50u, 100u, 150u, 200u, 300u, 500u})
    for (const char* level : {"L", "M", "Q", "H"}) {
      auto o = default_code(address(n++));
      o.size = size;
      o.error_correction = level;
      codes.push_back({fmt::format("{} px {}", size, level), o, {}});
    }
  return {"sizes", paginate(codes), 4, {{"zbar", 0.85}, {"zxing", 0.85}, {"wechat", 0.85}}};
}

// Every module shape with one corner style, at 200 px.
Group corner_group(const std::string& corner) {
  std::vector<Code> codes;
  int n = 200;
  for (const char* shape : {"square", "rounded", "circle", "dots", "diamond", "squircle"}) {
    auto o = default_code(address(n++));
    o.shape = shape;
    o.corner_style = corner;
    codes.push_back({std::string(shape) + "/" + corner, o, {}});
  }
  // zbar fits its grid to the finders' straight edges: shaped corners lose it photos turned
  // beyond 15 degrees or so, the more so the rounder they are.
  const std::map<std::string, std::map<std::string, double>> least = {
      {"square", {{"zbar", 0.78}, {"zxing", 0.8}, {"wechat", 0.8}}},
      {"rounded", {{"zbar", 0.78}, {"zxing", 0.85}, {"wechat", 0.8}}},
      {"diamond", {{"zbar", 0.43}, {"zxing", 0.82}, {"wechat", 0.8}}},
      {"circle", {{"zbar", 0.4}, {"zxing", 0.82}, {"wechat", 0.83}}},
  };
  return {"corners " + corner, paginate(codes), 12, least.at(corner)};
}

// The logo kinds at levels M and H, at the default ratio and the level's largest.
Group logo_group(bool vector) {
  std::vector<Code> codes;
  int n = vector ? 400 : 300;
  for (const auto& kind : logo_kinds()) {
    auto svg = vectorize_logo_to_svg(kind.png);
    EXPECT_TRUE(svg) << kind.name << ": " << (svg ? "" : svg.error().message);
    for (const char* level : {"M", "H"})
      for (const float asked : {DEFAULT_LOGO_SIZE_RATIO, std::string(level) == "H" ? MAX_LOGO_SIZE_RATIO_H : MAX_LOGO_SIZE_RATIO}) {
        auto o = default_code(address(n++));
        o.error_correction = level;
        o.logo_data = kind.png;
        o.logo_size_ratio = asked;
        if (vector && svg) {
          o.logo_vectorized = true;
          o.logo_vector_data = *svg;
        }
        codes.push_back({fmt::format("{}/{}/{:.0f} %", kind.name, level, asked * 100), o, {}});
      }
  }
  return {vector ? "vector logo" : "raster logo", paginate(codes), 4, {{"zbar", 0.65}, {"zxing", 0.8}, {"wechat", 0.75}}};
}

// The default code over ruled lines, and one under the watermark at the editor's defaults.
Group default_group() {
  std::vector<Code> codes;
  for (int i = 0; i < 4; ++i) codes.push_back({"default", default_code(address(i)), {}});
  std::vector<Page> pages = paginate(codes);
  Page marked;
  Code centred{"under the watermark", default_code(address(9)), {}};
  centred.position = {(210 - 2 * kMargin - centred.side_mm()) / 2, (kPageHeight - 2 * kMargin - centred.side_mm()) / 2};
  marked.codes.push_back(centred);
  marked.watermark = records::Watermark{"DRAFT", 48, {128, 128, 128}, 0.3, 45};
  pages.push_back(marked);
  // ZXing misses the clean shot of the code under the watermark's strokes, and reads its photos.
  return {"default and watermark", pages, 6, {{"zbar", 0.8}, {"zxing", 0.8}, {"wechat", 0.8}}, {{"zxing", 0.8}}};
}

// One picture of one code: clean (no shot) or a phone photo.
struct Picture {
  std::size_t page, code;
  std::optional<testing_phone::Shot> shot;
  fs::path file;
  std::map<std::string, bool> read;
};

struct Tally {
  int read = 0, total = 0;
  double share() const { return total ? static_cast<double>(read) / total : 1.0; }
};

// What the decoders read of the group's pictures; fails the test where a clean shot is not read
// or a decoder reads fewer photos than the group asks.
void print_and_scan(const Group& g) {
  const bool full = std::getenv("PAGEMINT_PRINT_SCAN") && std::string(std::getenv("PAGEMINT_PRINT_SCAN")) == "full";
  const int photos = g.photos * (full ? 3 : 1);
  std::string slug = g.name;
  std::replace(slug.begin(), slug.end(), ' ', '_');
  const fs::path dir = fs::temp_directory_path() / fmt::format("pagemint_print_scan_{}_{}", slug, ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);

  std::vector<image::Image> renders;
  std::vector<Picture> pictures;
  std::uint32_t seed = static_cast<std::uint32_t>(std::hash<std::string>{}(g.name) % 100000);
  for (std::size_t p = 0; p < g.pages.size(); ++p) {
    const auto answer = commands::testing::call("generate_pdf", commands::testing::pdf_args(design_of(g.pages[p])));
    ASSERT_TRUE(commands::testing::is_pdf(answer)) << (answer ? "not a PDF" : answer.error().message);
    const fs::path pdf = dir / fmt::format("page{}.pdf", p);
    write_bytes(pdf, commands::testing::bytes_of(*answer));
    run_or_fail(fmt::format("pdftoppm -r {} -png -singlefile '{}' '{}'", kDpi, pdf.string(), (dir / fmt::format("page{}", p)).string()));
    auto page = image::decode_image(read_bytes(dir / fmt::format("page{}.png", p)));
    ASSERT_TRUE(page);
    renders.push_back(image::to_rgb(*page));
    for (std::size_t c = 0; c < g.pages[p].codes.size(); ++c) {
      pictures.push_back({p, c, std::nullopt, dir / fmt::format("p{}c{}_clean.png", p, c), {}});
      for (int k = 0; k < photos; ++k)
        pictures.push_back({p, c, testing_phone::random_shot(seed++), dir / fmt::format("p{}c{}_{}.jpg", p, c, k), {}});
    }
  }

  // Cut out or photograph every picture and read it, on a few threads.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < pictures.size(); i = next++) {
      Picture& pic = pictures[i];
      const Code& c = g.pages[pic.page].codes[pic.code];
      const image::Image& page = renders[pic.page];
      const double px = kDpi / 25.4;
      const double side = c.side_mm() * px;
      const double left = (kMargin + c.position.x) * px;
      const double top = (kPageHeight - kMargin - c.position.y - c.side_mm()) * px;
      image::Image img;
      if (!pic.shot) {
        const double frame = 4 * px;  // mm of page around the code
        const auto x0 = static_cast<std::uint32_t>(std::max(0.0, left - frame));
        const auto y0 = static_cast<std::uint32_t>(std::max(0.0, top - frame));
        const auto w = std::min(static_cast<std::uint32_t>(side + 2 * frame), page.width - x0);
        const auto h = std::min(static_cast<std::uint32_t>(side + 2 * frame), page.height - y0);
        img = {w, h, 3, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
        for (std::uint32_t y = 0; y < h; ++y)
          std::copy_n(&page.pixels[(std::size_t{y0 + y} * page.width + x0) * 3], std::size_t{w} * 3, &img.pixels[std::size_t{y} * w * 3]);
        write_bytes(pic.file, *image::encode_png(img));
      } else {
        const auto jpeg = testing_phone::photograph(page, left, top, side, *pic.shot);
        write_bytes(pic.file, jpeg);
        img = testing_phone::decode_photo(jpeg);
      }
      pic.read["zbar"] = read_with_zbar(img) == c.options.data;
      pic.read["zxing"] = read_with_zxing(img) == c.options.data;
    }
  };
  std::vector<std::thread> pool;
  const unsigned threads = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();

  // WeChat's detector, in OpenCV's Python binding.
  {
    const fs::path listing = dir / "pictures.txt";
    std::map<std::string, std::size_t> index;
    {
      std::ofstream out(listing);
      for (std::size_t i = 0; i < pictures.size(); ++i) {
        out << pictures[i].file.string() << "\n";
        index[pictures[i].file.string()] = i;
      }
    }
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
      if (at == index.end() || detector != "wechat") continue;
      std::string text;
      for (std::size_t k = 0; k + 1 < hex.size(); k += 2) text += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
      Picture& pic = pictures[at->second];
      pic.read["wechat"] = text == g.pages[pic.page].codes[pic.code].options.data;
    }
  }

  // Read rates by decoder: clean, photos, and photos by how far they are turned.
  std::map<std::string, std::map<std::string, Tally>> table;  // kind, decoder
  std::string missed;
  for (const Picture& pic : pictures) {
    const Code& c = g.pages[pic.page].codes[pic.code];
    std::vector<std::string> kinds;
    if (!pic.shot) {
      kinds = {"clean"};
    } else {
      const double turn = std::fabs(pic.shot->turn_deg);
      kinds = {"photos", turn < 15 ? "photos turned 0-15" : turn < 30 ? "photos turned 15-30" : "photos turned 30-45"};
    }
    for (const auto& d : kDecoders) {
      const bool read = pic.read.count(d) && pic.read.at(d);
      for (const auto& kind : kinds) {
        ++table[kind][d].total;
        table[kind][d].read += read ? 1 : 0;
      }
      if (!pic.shot && !read && !g.clean_least.count(d))
        missed += fmt::format("{}: {} (clean, {})\n", d, c.name, pic.file.filename().string());
    }
  }
  std::cout << fmt::format("{:<22} {:<20}", g.name, "");
  for (const auto& d : kDecoders) std::cout << fmt::format(" {:>10}", d);
  std::cout << "\n";
  for (const auto& [kind, by_decoder] : table) {
    std::cout << fmt::format("{:<22} {:<20}", "", kind);
    for (const auto& d : kDecoders) {
      const Tally& t = by_decoder.at(d);
      std::cout << fmt::format(" {:>10}", fmt::format("{}/{} {:.0f}%", t.read, t.total, 100 * t.share()));
    }
    std::cout << "\n";
  }
  if (std::getenv("PAGEMINT_PRINT_SCAN_DETAIL")) {
    std::map<std::string, std::map<std::string, Tally>> by_code;
    for (const Picture& pic : pictures)
      if (pic.shot)
        for (const auto& d : kDecoders) {
          Tally& t = by_code[g.pages[pic.page].codes[pic.code].name][d];
          ++t.total;
          t.read += pic.read.count(d) && pic.read.at(d) ? 1 : 0;
        }
    for (const auto& [name, by_decoder] : by_code) {
      std::cout << fmt::format("  {:<40}", name);
      for (const auto& d : kDecoders) std::cout << fmt::format(" {:>10}", fmt::format("{}/{}", by_decoder.at(d).read, by_decoder.at(d).total));
      std::cout << "\n";
    }
  }
  EXPECT_TRUE(missed.empty()) << "clean shots not read:\n" << missed;
  for (const auto& [d, least] : g.least)
    EXPECT_GE(table["photos"][d].share(), least) << d << " read too few photos of " << g.name;
  for (const auto& [d, least] : g.clean_least)
    EXPECT_GE(table["clean"][d].share(), least) << d << " read too few clean shots of " << g.name;
  const bool keep = std::getenv("PAGEMINT_PRINT_SCAN_KEEP") != nullptr;
  if (keep || !missed.empty()) std::cout << "pictures kept in " << dir << "\n";
  else fs::remove_all(dir);
}

class PrintScan : public ::testing::TestWithParam<std::string> {};

TEST_P(PrintScan, CodesOnThePrintedPageReadFromAPhonePhoto) {
  const std::string& name = GetParam();
  if (name == "sizes") print_and_scan(sizes_group());
  else if (name == "raster_logo") print_and_scan(logo_group(false));
  else if (name == "vector_logo") print_and_scan(logo_group(true));
  else if (name == "default_and_watermark") print_and_scan(default_group());
  else print_and_scan(corner_group(name.substr(std::string("corners_").size())));
}

INSTANTIATE_TEST_SUITE_P(Groups, PrintScan,
                         ::testing::Values("sizes", "corners_square", "corners_rounded", "corners_diamond",
                                           "corners_circle", "raster_logo", "vector_logo", "default_and_watermark"),
                         [](const auto& info) { return info.param; });

// The vector logo takes the raster logo's place: the page's QR picture is the symbol chosen for
// the raster logo (drawn without it, at page density), and the logo is rasterised at the ratio
// the rule drew.
TEST(PrintScanLogo, VectorLogoIsDrawnOnTheSymbolThePreviewShowsAtItsDrawnSize) {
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
  auto expected = render_qr_for_page(o, false);
  ASSERT_TRUE(expected);
  EXPECT_EQ(image::to_rgb(qr).pixels, expected->pixels);
  const image::Image logo = read("img-001.png");
  // Rasterised at 288 px per inch: three pixels to each of the code's.
  EXPECT_EQ(logo.width, static_cast<std::uint32_t>(choice->logo_ratio_drawn * 200.0f * 3.0f)) << choice->logo_ratio_drawn;
  fs::remove_all(dir);
}

// Where every symbol the data fits in has an alignment pattern in its middle, the raster logo
// still lies in the middle, over it, and the page draws the vector logo at the same place.
TEST(PrintScanLogo, VectorLogoLiesWhereThePreviewHasTheRasterLogo) {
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
  ASSERT_GE(choice->version, 7) << "the symbol must have a middle pattern for this test to tell";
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
  EXPECT_NEAR(want.x, 200, 1.5);
  EXPECT_NEAR(want.y, 200, 1.5);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pagemint::qr
