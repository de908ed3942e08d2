// Command round trips through the router, as the page makes them: the invoke goes in on the
// calling thread, the answer text comes back through the reply.
//   BM_QrPreview200px  generate_qr_code at 200 px (the canvas preview); goal under 5 ms
//   BM_FullPagePdf     generate_pdf for a full page (ruled lines, two QR codes, one with a logo,
//                      three texts, a photo-sized image and a watermark) with the answer's
//                      serialisation; counters give the request, PDF and answer sizes
// Run with PAGEMINT_LOG=off to keep the INFO line of every call out of the figures' output.

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "commands/router.hpp"
#include "image/image.hpp"

namespace {

using pagemint::Answer;

Answer round_trip(const std::string& command, const std::string& args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  pagemint::Invoke invoke{command, args, {"main", "pagemint://localhost"}};
  if (!pagemint::commands::invoke_handler(std::move(invoke), [promise](Answer a) { promise->set_value(std::move(a)); }))
    return pagemint::fail("not handled");
  return answer.get();
}

std::string bytes_json(const std::vector<std::uint8_t>& bytes) {
  std::string s = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(bytes[i]);
  }
  return s + "]";
}

// A smooth colour field, so the image compresses like a photo rather than like a flat fill.
std::vector<std::uint8_t> photo_png(std::uint32_t w, std::uint32_t h) {
  pagemint::image::Image img{w, h, 3, {}};
  img.pixels.reserve(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                                           static_cast<std::uint8_t>((x ^ y) & 0xff)});
  return pagemint::image::encode_png(img).value();
}

std::string qr_options(const std::string& data, const std::string& extra = {}) {
  return R"({"data":")" + data +
         R"(","size":200,"foreground_color":[20,20,60],"background_color":[255,255,255],"error_correction":"H",)"
         R"("shape":"rounded","corner_style":"rounded")" +
         (extra.empty() ? "" : "," + extra) + "}";
}

std::string text(const std::string& body, const std::string& font, int y) {
  return R"({"text":")" + body + R"(","font":")" + font + R"(","font_size":14,"color":[30,30,30],"position":{"x":5,"y":)" +
         std::to_string(y) + "}}";
}

std::string full_page() {
  const std::string logo = bytes_json(photo_png(96, 96));
  return R"({"template":{"line_spacing":8,"margins":{"top":20,"bottom":20,"left":20,"right":20},)"
         R"("line_start_offset":10,"line_end_offset":5,"qr_codes":[)"
         R"({"options":)" + qr_options("https://pagemint.test/letter/1") + R"(,"position":{"x":0,"y":0}},)"
         R"({"options":)" + qr_options("https://pagemint.test/letter/2", R"("logo_size_ratio":0.25,"logo_data":)" + logo) +
         R"(,"position":{"x":120,"y":0}}],"text_elements":[)" +
         text("Pagemint letter", "HelveticaBold", 240) + "," + text("Dear reader,", "TimesRoman", 225) + "," +
         text("With kind regards", "Courier", 60) + R"(],"image_elements":[{"image_data":)" + bytes_json(photo_png(640, 480)) +
         R"(,"width":60,"height":45,"position":{"x":100,"y":180}}],)"
         R"("watermark":{"text":"DRAFT","font_size":72,"color":[200,200,200],"opacity":0.3,"angle":45}},)"
         R"("cancellationTokenId":"bench-pdf"})";
}

void BM_QrPreview200px(benchmark::State& state) {
  const std::string args = R"({"options":)" + qr_options("https://pagemint.test/preview") + "}";
  for (auto _ : state) {
    auto answer = round_trip("generate_qr_code", args);
    if (!answer) state.SkipWithError(answer.error().message.c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_QrPreview200px)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullPagePdf(benchmark::State& state) {
  const std::string args = full_page();
  std::size_t answer_chars = 0;
  std::size_t pdf_bytes = 0;
  for (auto _ : state) {
    auto answer = round_trip("generate_pdf", args);
    if (!answer) {
      state.SkipWithError(answer.error().message.c_str());
      break;
    }
    answer_chars = answer->size();
    pdf_bytes = static_cast<std::size_t>(std::count(answer->begin(), answer->end(), ',')) + 1;
    benchmark::DoNotOptimize(answer);
  }
  state.counters["request_KB"] = static_cast<double>(args.size()) / 1024.0;
  state.counters["pdf_KB"] = static_cast<double>(pdf_bytes) / 1024.0;
  state.counters["answer_KB"] = static_cast<double>(answer_chars) / 1024.0;
}
BENCHMARK(BM_FullPagePdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
