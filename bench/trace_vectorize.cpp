// Tracer speed and memory on generated logos: 256 to 2048 pixels square with 2, 16 and many
// colours. "png_file" is the whole file-to-file trace (PNG decoding and SVG writing included);
// "rgba" traces decoded pixels. peak_x_rgba is the largest amount of heap in use during one call
// plus the tracer's mapped per-pixel arrays (the input file's bytes excluded), as a multiple of
// the RGBA image's size.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>

#include "../tests/trace/logos.hpp"
#include "image/image.hpp"
#include "trace/pixel_array.hpp"
#include "trace/tracer.hpp"

// The replaced global new and delete below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::size_t> heap_now{0}, heap_peak{0};

void note_alloc(void* p) {
  if (!p) return;
  std::size_t now = heap_now.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p) heap_now.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace pagemint;
using testing_logos::Logo;

Logo make_logo(int colours, std::uint32_t size) {
  if (colours == 2) return testing_logos::two_colours(size);
  if (colours == 16) return testing_logos::sixteen_colours(size);
  return testing_logos::many_colours(size);
}

// Logos are drawn once per kind and size (drawing the anti-aliased ones is slow).
const Logo& logo_for(int colours, std::uint32_t size) {
  static std::map<std::pair<int, std::uint32_t>, Logo> cache;
  auto key = std::make_pair(colours, size);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, make_logo(colours, size)).first;
  return it->second;
}

// A private folder for the benchmark's files, removed at exit.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pagemint_trace_bench_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& scratch_dir() {
  static ScratchDir dir;
  return dir.path;
}

void report(benchmark::State& state, const Logo& logo, std::size_t base, std::size_t svg_bytes) {
  const double rgba = double(logo.width) * logo.height * 4;
  const double mapped = double(trace::detail::MappedBytes::peak.load() - trace::detail::MappedBytes::live.load());
  // Heap and mapped peaks need not coincide: their sum bounds the true peak from above.
  state.counters["peak_x_rgba"] = (double(heap_peak.load() - base) + mapped) / rgba;
  state.counters["svg_KiB"] = svg_bytes / 1024.0;
}

void BM_trace_png_file(benchmark::State& state) {
  const int colours = static_cast<int>(state.range(0));
  const auto size = static_cast<std::uint32_t>(state.range(1));
  const Logo& logo = logo_for(colours, size);
  auto png = image::encode_png({logo.width, logo.height, 4, logo.pixels});
  if (!png) return state.SkipWithError(png.error().message.c_str());
  const auto in = scratch_dir() / ("in_" + std::to_string(colours) + "_" + std::to_string(size) + ".png");
  const auto out = scratch_dir() / "out.svg";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  std::size_t base = 0, svg_bytes = 0;
  for (auto _ : state) {
    std::filesystem::remove(out);
    base = heap_now.load();
    heap_peak.store(base);
    trace::detail::MappedBytes::reset_peak();
    auto ok = trace::trace_file(in, out);
    if (!ok) return state.SkipWithError(ok.error().message.c_str());
  }
  svg_bytes = std::filesystem::file_size(out);
  report(state, logo, base, svg_bytes);
}

void BM_trace_rgba(benchmark::State& state) {
  const int colours = static_cast<int>(state.range(0));
  const auto size = static_cast<std::uint32_t>(state.range(1));
  const Logo& logo = logo_for(colours, size);
  std::size_t base = 0, svg_bytes = 0;
  for (auto _ : state) {
    base = heap_now.load();
    heap_peak.store(base);
    trace::detail::MappedBytes::reset_peak();
    auto svg = trace::trace_rgba({logo.pixels, logo.width, logo.height});
    if (!svg) return state.SkipWithError(svg.error().message.c_str());
    svg_bytes = svg->size();
    benchmark::DoNotOptimize(svg->data());
  }
  report(state, logo, base, svg_bytes);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"colours", "size"});
  for (int colours : {2, 16, 1000})
    for (int size : {256, 512, 1024, 2048}) b->Args({colours, size});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_trace_png_file)->Apply(sizes);
BENCHMARK(BM_trace_rgba)->Apply(sizes);
BENCHMARK_MAIN();
