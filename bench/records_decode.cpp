// Parse + decode of large designs: CPU time per iteration and the heap's peak above the JSON
// text (counted by replacing the global allocator), printed as the counter peak_heap_MB.

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "json/value.hpp"
#include "json/writer.hpp"
#include "records/decode.hpp"

namespace {

// Bytes currently held through the replaced operators. Each block is counted by
// malloc_usable_size, so the same figure is added when it is allocated and subtracted when it is
// freed, even when malloc gave more than was asked.
std::atomic<std::int64_t> live_bytes{0};
// The highest live_bytes seen since run last reset it to the live count at the start of an
// iteration.
std::atomic<std::int64_t> peak_bytes{0};

void note_alloc(void* p) {
  if (!p) return;
  // fetch_add returns the total before this block, so the block's size is added once more to get
  // the total after it; for example, 1000 live plus a 24-byte block gives now = 1024.
  const auto now = live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = peak_bytes.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads peak, so the loop ends once peak_bytes holds now or a
  // larger value stored by another thread.
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

void note_free(void* p) {
  if (p) live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}

}  // namespace

// The replaced operators pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  // A zero-byte request asks malloc for one byte, so a distinct non-null pointer comes back.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
// The array and nothrow forms share the same counting, so every block that delete later subtracts
// was added here first.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// note_free runs before free, while malloc_usable_size can still read the block.
void operator delete(void* p) noexcept {
  note_free(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The sized forms ignore the size and subtract the usable size, matching what note_alloc added.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// A fixed seed gives the same bytes on every run; each byte is the low 8 bits of one 32-bit draw.
std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

std::string image_json(std::size_t bytes, unsigned seed, double x) {
  std::string s = R"({"type":"image","id":"img-)" + std::to_string(seed) + R"(","image_data":)";
  pagemint::json::append_bytes(s, random_bytes(bytes, seed));
  s += R"(,"width":50.5,"height":40,"position":{"x":)" + std::to_string(x) + R"(,"y":100}})";
  return s;
}

std::string qr_json(int i, bool logo) {
  std::string s = R"({"type":"qr","id":"qr-)" + std::to_string(i) +
                  R"(","position":{"x":10,"y":20},"options":{"data":"https://example.test/letter/)" +
                  std::to_string(i) +
                  R"(","size":200,"foreground_color":[0,0,0],"background_color":[255,255,255],)"
                  R"("error_correction":"H","shape":"rounded","corner_style":"extra-rounded","transparency":0,)"
                  R"("foreground_gradient":{"start_color":[10,20,30],"end_color":[200,100,50],"direction":"diagonal"})";
  if (logo) {
    s += R"(,"logo_size_ratio":0.2,"logo_vectorized":false,"logo_data":)";
    // design_json passes logo only for even i, so every second QR code carries a 20 KiB logo.
    pagemint::json::append_bytes(s, random_bytes(20 * 1024, static_cast<unsigned>(i)));
  }
  return s + "}}";
}

std::string design_json(int qr_codes, int texts, int images, std::size_t image_bytes) {
  std::string s = R"({"line_spacing":8,"margins":{"top":20,"bottom":20,"left":25,"right":25},)"
                  R"("line_start_offset":5,"line_end_offset":null,"qr_codes":[)";
  for (int i = 0; i < qr_codes; ++i) s += (i ? "," : "") + qr_json(i, i % 2 == 0);
  s += R"(],"text_elements":[)";
  for (int i = 0; i < texts; ++i) {
    s += (i ? "," : "") + std::string(R"({"type":"text","id":"t)") + std::to_string(i) +
         R"(","text":"Line of pre-printed text number )" + std::to_string(i) +
         R"(","font":"Helvetica","font_size":12,"color":[20,20,20],"position":{"x":15.5,"y":)" +
         std::to_string(200 - i) + "}}";
  }
  s += R"(],"image_elements":[)";
  // Image seeds start at 100, so they differ from the QR logos' seeds 0, 1, 2 and so on.
  for (int i = 0; i < images; ++i) s += (i ? "," : "") + image_json(image_bytes, 100u + i, 10.0 * i);
  s += R"(],"watermark":{"text":"CONFIDENTIAL","font_size":60,"color":[200,0,0],"opacity":0.2,"angle":45}})";
  return s;
}

void run(benchmark::State& state, const std::string& text) {
  std::int64_t worst = 0;
  for (auto _ : state) {
    // The peak restarts at the live count, so the difference read afterwards is only what parse
    // and decode added; for example, base 18 MB and peak 60 MB record 42 MB.
    const auto base = live_bytes.load();
    peak_bytes.store(base);
    {
      auto tree = pagemint::json::parse(text);
      if (!tree) state.SkipWithError(tree.error().message.c_str());
      auto design = pagemint::records::deserialize_template_data(*tree);
      if (!design) state.SkipWithError(design.error().message.c_str());
      benchmark::DoNotOptimize(design);
    }
    // worst keeps the largest rise over all iterations, not their mean.
    worst = std::max(worst, peak_bytes.load() - base);
  }
  state.counters["json_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_heap_MB"] = static_cast<double>(worst) / 1e6;
  // Throughput counts the JSON text's bytes once per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_OneImageOf5MiB(benchmark::State& state) {
  // The text is made once and kept, so it sits in base and never in the measured rise; 5u << 20 is
  // 5 MiB of image bytes.
  static const std::string text = design_json(0, 0, 1, 5u << 20);
  run(state, text);
}

void BM_TypicalDesign(benchmark::State& state) {
  static const std::string text = design_json(10, 30, 3, 1u << 20);
  run(state, text);
}

}  // namespace

BENCHMARK(BM_OneImageOf5MiB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_TypicalDesign)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
