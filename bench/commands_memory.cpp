// The process's size over 20 exports through the router, as the page makes them: each round is
// one generate_pdf of a design with 3 QR codes with logos, 10 texts, two JPEGs of about 2 MB
// and a watermark, with 3 QR previews at the same time. The counters give the resident size
// after the first and after the last round, and their ratio (goal: within 1.3).
// The heap is set up as `main` sets it up; PAGEMINT_HEAP_AS_IS=1 leaves the allocator's defaults
// (the figure without the bounds), PAGEMINT_BENCH_ROUNDS=1 prints the size after every round.
// Run with PAGEMINT_LOG=off.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "commands/router.hpp"
#include "image/image.hpp"
#include "json/writer.hpp"
#include "util/memory.hpp"

#include "photo.hpp"
#include "app_heap_main.hpp"

namespace {

using pagemint::Answer;

std::future<Answer> start(const std::string& command, std::string args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  pagemint::Invoke invoke{command, std::move(args), {"main", "pagemint://localhost"}};
  pagemint::commands::invoke_handler(std::move(invoke), [promise](Answer a) { promise->set_value(std::move(a)); });
  return answer;
}

double rss_mib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::vector<std::uint8_t> logo_png() {
  pagemint::image::Image img{120, 120, 4, {}};
  for (std::uint32_t y = 0; y < 120; ++y)
    for (std::uint32_t x = 0; x < 120; ++x)
      img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(x * 2), 40, static_cast<std::uint8_t>(y * 2),
                                           static_cast<std::uint8_t>((x - 60) * (x - 60) + (y - 60) * (y - 60) < 3000 ? 255 : 0)});
  return pagemint::image::encode_png(img).value();
}

std::string qr_options(int i, const std::string& logo) {
  return R"({"data":"https://example.org/letters/)" + std::to_string(i) +
         R"(","size":220,"foreground_color":[20,20,60],"background_color":[255,255,255],"error_correction":"H",)"
         R"("shape":"rounded","logo_data":)" + logo + R"(,"logo_size_ratio":0.25})";
}

std::string design() {
  const std::string logo = pagemint::json::bytes_text(logo_png());
  std::string qr = "[";
  for (int i = 0; i < 3; ++i) {
    qr += (i ? "," : "") + std::string(R"({"options":)") + qr_options(i, logo) + R"(,"position":{"x":)" +
          std::to_string(i * 60) + R"(,"y":200}})";
  }
  qr += "]";
  std::string texts = "[";
  for (int i = 0; i < 10; ++i) {
    texts += (i ? "," : "") + std::string(R"({"text":"Line )") + std::to_string(i) +
             R"( of the letter","font":"Helvetica","font_size":12,"color":[0,0,0],"position":{"x":0,"y":)" +
             std::to_string(120 + i * 6) + "}}";
  }
  texts += "]";
  std::string images = "[";
  for (int i = 0; i < 2; ++i) {
    images += (i ? "," : "") + std::string(R"({"image_data":)") + pagemint::json::bytes_text(pagemint::bench::photo_jpeg(2000, 1500, i, 20, 92)) +
              R"(,"width":null,"height":null,"position":{"x":)" + std::to_string(i * 85) + R"(,"y":10}})";
  }
  images += "]";
  return R"({"template":{"line_spacing":8,"margins":{"top":20,"bottom":20,"left":20,"right":20},"qr_codes":)" + qr +
         R"(,"text_elements":)" + texts + R"(,"image_elements":)" + images +
         R"(,"watermark":{"text":"DRAFT","font_size":72,"color":[200,200,200],"opacity":0.3,"angle":45}}})";
}

void BM_RssOverTwentyExports(benchmark::State& state) {
  static const std::string args = design();
  std::vector<std::string> previews;
  for (int i = 0; i < 3; ++i) previews.push_back(R"({"options":)" + qr_options(100 + i, "[]") + "}");
  double first = 0, last = 0, idle = rss_mib();
  for (auto _ : state) {
    for (int round = 1; round <= 20; ++round) {
      auto pdf = start("generate_pdf", args);
      std::vector<std::future<Answer>> qr;
      for (const auto& p : previews) qr.push_back(start("generate_qr_code", p));
      Answer answer = pdf.get();
      for (auto& q : qr) q.get();
      if (!answer) {
        state.SkipWithError(answer.error().message.c_str());
        return;
      }
      benchmark::DoNotOptimize(answer->data());
      answer = Answer(std::string());
      if (round == 1) first = rss_mib();
      last = rss_mib();
      if (std::getenv("PAGEMINT_BENCH_ROUNDS")) std::fprintf(stderr, "round %d: %.1f MiB\n", round, last);
    }
  }
  state.counters["request_MB"] = static_cast<double>(args.size()) / 1e6;
  state.counters["rss_idle_MiB"] = idle;
  state.counters["rss_first_MiB"] = first;
  state.counters["rss_last_MiB"] = last;
  state.counters["last_over_first"] = first > 0 ? last / first : 0;
}
BENCHMARK(BM_RssOverTwentyExports)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

PAGEMINT_BENCHMARK_MAIN_WITH_APP_HEAP()
