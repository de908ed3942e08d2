// Composer speed, memory and file size: a lines-only page, the finest ruling, one custom Latin
// font, seven kanji, forty lines in mixed scripts, the page of eight photos alone, and a full page
// (12 QR codes of 300 px with vector logos, 50 texts in 3 custom fonts, 8 JPEG photos of
// 3000 x 2000 at their default size, a watermark). The full page without its photos, and its QR
// images alone, show how much of it is decoding, resampling and rendering rather than the
// writer's own work.
//
// Custom fonts are read from fonts/ beside the executable (the build puts them there).
// The heap is set up as `main` sets it up; PAGEMINT_HEAP_AS_IS=1 leaves the allocator's defaults.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "image/image.hpp"
#include "pdf/generator.hpp"
#include "qr/generator.hpp"
#include "util/memory.hpp"

#include "photo.hpp"
#include "app_heap_main.hpp"

namespace {

using namespace pagemint;

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

records::TemplateData lines_only() {
  records::TemplateData t;
  t.line_spacing = 10;
  t.margins = {20, 20, 20, 20};
  return t;
}

// The kind of SVG the logo tracer writes: a handful of filled paths.
std::string traced_logo() {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">)";
  svg += R"(<path fill="#1d3557" d="M100 10 C150 10 190 50 190 100 C190 150 150 190 100 190 C50 190 10 150 10 100 C10 50 50 10 100 10 Z"/>)";
  svg += R"(<path fill="#f1faee" d="M60 70 L140 70 L140 90 L110 90 L110 150 L90 150 L90 90 L60 90 Z"/>)";
  svg += R"(<path fill="#e63946" d="M70 160 Q100 130 130 160 Q100 175 70 160 Z"/></svg>)";
  return svg;
}

records::TemplateData full_page() {
  records::TemplateData t = lines_only();
  const std::string logo = traced_logo();
  for (int i = 0; i < 12; ++i) {
    records::QRCodeElement qr;
    qr.options.data = "https://example.org/letters/" + std::to_string(i * 7919);
    qr.options.size = 300;
    qr.options.foreground_color = {20, 20, 60};
    qr.options.background_color = {255, 255, 255};
    qr.options.error_correction = "H";
    qr.options.shape = "rounded";
    qr.options.logo_vectorized = true;
    qr.options.logo_vector_data = logo;
    qr.options.logo_size_ratio = 0.25f;
    qr.position = {static_cast<double>((i % 4) * 42), static_cast<double>(150 + (i / 4) * 42)};
    t.qr_codes.push_back(qr);
  }
  const char* fonts[] = {"Open Sans", "Merriweather", "Roboto"};
  for (int i = 0; i < 50; ++i) {
    t.text_elements.push_back({"Line " + std::to_string(i) + ": The quick brown fox jumps over the lazy dog.",
                               fonts[i % 3], 11, {0, 0, 0}, {0, static_cast<double>(5 + i * 2.8)}});
  }
  for (int i = 0; i < 8; ++i) {
    records::ImageElement image;
    image.image_data = pagemint::bench::photo_jpeg(3000, 2000, i);
    image.position = {static_cast<double>((i % 2) * 80), static_cast<double>((i / 2) * 55)};
    t.image_elements.push_back(std::move(image));
  }
  t.watermark = records::Watermark{"SAMPLE", 80, {180, 180, 180}, 0.3, 45};
  return t;
}

void compose(benchmark::State& state, const records::TemplateData& t) {
  // The photos are prepared on a pool as the application's blocking pool does.
  static util::ElasticPool helpers("bench-images", std::chrono::seconds(10));
  std::size_t size = 0;
  for (auto _ : state) {
    auto pdf = pdf::generate_pdf_document(t, nullptr, nullptr, &helpers);
    if (!pdf) {
      state.SkipWithError(pdf.error().message.c_str());
      return;
    }
    size = pdf->size();
    benchmark::DoNotOptimize(pdf->data());
  }
  state.counters["file_bytes"] = static_cast<double>(size);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_LinesOnlyPage(benchmark::State& state) { compose(state, lines_only()); }
BENCHMARK(BM_LinesOnlyPage)->Unit(benchmark::kMicrosecond);

// The finest spacing the line cap still rules to the bottom: about 2.57 million rules.
void BM_RulesAtTenThousandthMillimetre(benchmark::State& state) {
  auto t = lines_only();
  t.line_spacing = 0.0001;
  compose(state, t);
}
BENCHMARK(BM_RulesAtTenThousandthMillimetre)->Unit(benchmark::kMillisecond)->Iterations(2);

// One Latin text in a custom font: its file size minus the lines-only page is the font's cost.
void BM_OneCustomLatinFont(benchmark::State& state) {
  auto t = lines_only();
  t.text_elements.push_back(
      {"Dear Ms. Example, thank you for your letter of 12 March (ref. A-77/Q).", "Open Sans", 12, {0, 0, 0}, {0, 200}});
  compose(state, t);
}
BENCHMARK(BM_OneCustomLatinFont)->Unit(benchmark::kMicrosecond);

// Seven kanji in Helvetica: the file size is mostly the cut-down CJK face.
void BM_SevenKanji(benchmark::State& state) {
  auto t = lines_only();
  t.text_elements.push_back({"\u6771\u4eac\u90fd\u5343\u4ee3\u7530\u533a", "Helvetica", 14, {0, 0, 0}, {20, 200}});
  compose(state, t);
}
BENCHMARK(BM_SevenKanji)->Unit(benchmark::kMillisecond);

// Forty lines of a letter in eight scripts and both directions, in Helvetica and Open Sans.
void BM_FortyMixedScriptLines(benchmark::State& state) {
  static const char* const LINES[] = {
      "Dear Ms. N\u00fa\u00f1ez, thank you for the invoice of 12.50 EUR.",
      "\u05e9\u05dc\u05d5\u05dd, \u05d4\u05de\u05d7\u05d9\u05e8 12.50 \u05e9\u05f4\u05d7 \u05d1\u05e9\u05e2\u05d4 10:30.",
      "\u0645\u0631\u062d\u0628\u0627\u060c \u0627\u0644\u0645\u0648\u0639\u062f 12/05/2024 \u0627\u0644\u0633\u0627\u0639\u0629 10:30.",
      "\u3054\u6ce8\u6587\u3042\u308a\u304c\u3068\u3046\u3054\u3056\u3044\u307e\u3059\u3002\u6771\u4eac\u90fd",
      "\u041f\u0440\u0438\u0432\u0435\u0442, \u0441\u043f\u0430\u0441\u0438\u0431\u043e \u0437\u0430 \u043f\u0438\u0441\u044c\u043c\u043e.",
      "\u0928\u092e\u0938\u094d\u0924\u0947, \u0906\u092a\u0915\u093e \u0927\u0928\u094d\u092f\u0935\u093e\u0926\u0964",
      "Vi\u00ea\u0323\u0302t Nam: ng\u01b0\u01a1\u0300i vi\u00ea\u0301t th\u01b0",
      "\uc548\ub155\ud558\uc138\uc694, \uac10\uc0ac\ud569\ub2c8\ub2e4.",
  };
  auto t = lines_only();
  for (int i = 0; i < 40; ++i) {
    t.text_elements.push_back({LINES[i % 8], i % 2 ? "Open Sans" : "Helvetica", 11, {0, 0, 0},
                               {20, 270 - 6.0 * i}});
  }
  compose(state, t);
}
BENCHMARK(BM_FortyMixedScriptLines)->Unit(benchmark::kMillisecond);

void BM_FullPage(benchmark::State& state) {
  static const records::TemplateData t = full_page();
  compose(state, t);
}
BENCHMARK(BM_FullPage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The heavy page of photos alone: 8 JPEGs of 3000 x 2000 at their default size.
void BM_EightPhotosPage(benchmark::State& state) {
  static const records::TemplateData t = [] {
    auto page = lines_only();
    page.image_elements = full_page().image_elements;
    return page;
  }();
  compose(state, t);
}
BENCHMARK(BM_EightPhotosPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// One photo-like PNG of 11580 x 11580 pixels (grain on gradients, so it compresses as photos
// do): at its default size (50 mm tall) and 170 mm wide. Most of its cost was resampling all of
// its pixels; now it is decoded reduced, a row at a time.
std::vector<std::uint8_t> large_png() {
  constexpr std::uint32_t side = 11580;
  image::Image picture{side, side, 3, std::vector<std::uint8_t>(std::size_t{side} * side * 3)};
  std::uint32_t seed = 1;
  for (std::uint32_t y = 0; y < side; ++y) {
    std::uint8_t* p = picture.pixels.data() + std::size_t{y} * side * 3;
    for (std::uint32_t x = 0; x < side; ++x, p += 3) {
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>(seed >> 29);
      p[0] = static_cast<std::uint8_t>(x * 200 / side + grain);
      p[1] = static_cast<std::uint8_t>(y * 200 / side + grain);
      p[2] = static_cast<std::uint8_t>(((x + y) / 97) % 200 + grain);
    }
  }
  auto png = image::encode_png(picture);
  return png ? std::move(*png) : std::vector<std::uint8_t>{};
}

void BM_LargePngPage(benchmark::State& state) {
  static const std::vector<std::uint8_t> png = large_png();
  auto page = lines_only();
  records::ImageElement image;
  image.image_data = png;
  if (state.range(0) > 0) image.width = static_cast<double>(state.range(0));
  image.position = {0, 0};
  page.image_elements.push_back(std::move(image));
  compose(state, page);
  state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_LargePngPage)->Arg(0)->Arg(170)->Unit(benchmark::kMillisecond)->Iterations(2);

// What decoding every pixel of that PNG costs alone: the floor of any export of it.
void BM_LargePngDecodeOnly(benchmark::State& state) {
  static const std::vector<std::uint8_t> png = large_png();
  for (auto _ : state) {
    auto picture = image::decode_image(png);
    if (!picture) {
      state.SkipWithError(picture.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(picture->pixels.data());
  }
}
BENCHMARK(BM_LargePngDecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

// The full page less its photos: QR codes, vector logos, texts in three fonts, the watermark.
void BM_FullPageWithoutPhotos(benchmark::State& state) {
  static const records::TemplateData t = [] {
    auto page = full_page();
    page.image_elements.clear();
    return page;
  }();
  compose(state, t);
}
BENCHMARK(BM_FullPageWithoutPhotos)->Unit(benchmark::kMillisecond);

// What the full page spends rendering its 12 QR images.
void BM_FullPageQrImagesOnly(benchmark::State& state) {
  static const records::TemplateData t = full_page();
  for (auto _ : state) {
    for (const auto& qr : t.qr_codes) {
      auto options = qr.options;
      options.logo_data.reset();
      auto image = qr::generate_qr_image(options);
      benchmark::DoNotOptimize(image->png.data());
    }
  }
}
BENCHMARK(BM_FullPageQrImagesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

PAGEMINT_BENCHMARK_MAIN_WITH_APP_HEAP()
