// Render times of the QR renderer at the preview and page sizes, plain and fully styled, beside
// Debian's qrencode command writing a PNG of plain squares at the same pixel size.
//
// Goals: the 200 px preview under 2 ms, 1000 px styled with a logo under 20 ms, plain squares
// no slower than qrencode.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "image/image.hpp"
#include "qr/generator.hpp"
#include "qr/masks.hpp"
#include "qr/segments.hpp"
#include "qr/vectorize.hpp"
#include "../tests/trace/logos.hpp"
#include "app_heap_main.hpp"

extern char** environ;

namespace {

using namespace pagemint;

const std::string kData = "https://pagemint.example/letters/2026/template?id=8f3a9c41&lang=en";

std::vector<std::uint8_t> logo_png() {
  image::Image img{256, 256, 4, {}};
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const bool disc = (x - 127.5) * (x - 127.5) + (y - 127.5) * (y - 127.5) < 120 * 120;
      img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(x), 40, static_cast<std::uint8_t>(y),
                                           static_cast<std::uint8_t>(disc ? 255 : 0)});
    }
  return *image::encode_png(img);
}

records::QRCodeOptions plain(std::uint32_t size) {
  records::QRCodeOptions o;
  o.data = kData;
  o.size = size;
  o.foreground_color = {0, 0, 0};
  o.background_color = {255, 255, 255};
  // Assigned from std::string temporaries: g++ 12 at -O3 warns falsely (-Wrestrict) on literals here.
  o.error_correction = std::string("M");
  o.shape = std::string("square");
  return o;
}

records::QRCodeOptions styled(std::uint32_t size) {
  records::QRCodeOptions o = plain(size);
  o.error_correction = std::string("H");
  o.shape = std::string("rounded");
  o.corner_style = "rounded";
  o.foreground_gradient = records::GradientOptions{{10, 10, 120}, {160, 20, 60}, records::GradientDirection::diagonal};
  o.transparency = 100;
  static const std::vector<std::uint8_t> logo = logo_png();
  o.logo_data = logo;
  o.logo_size_ratio = 0.3f;
  return o;
}

void BM_Plain(benchmark::State& state) {
  const auto o = plain(static_cast<std::uint32_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = qr::generate_qr_image(o);
    if (!r) state.SkipWithError(r.error().message.c_str());
    bytes = r->png.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

void BM_StyledWithLogo(benchmark::State& state) {
  const auto o = styled(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto r = qr::generate_qr_image(o);
    if (!r || !r->logo_applied) state.SkipWithError("no logo drawn");
    benchmark::DoNotOptimize(r);
  }
}

// As the preview meets a new text: the symbol is chosen afresh every time (the logo, unchanged,
// is not decoded or scaled again).
void BM_StyledWithLogoNewData(benchmark::State& state) {
  auto o = styled(static_cast<std::uint32_t>(state.range(0)));
  std::uint64_t i = 0;
  for (auto _ : state) {
    o.data = kData + std::to_string(i++ % 1000);
    auto r = qr::generate_qr_image(o);
    if (!r || !r->logo_applied) state.SkipWithError("no logo drawn");
    benchmark::DoNotOptimize(r);
  }
}

// The mask choice alone for a new text at level H: the library's own search, which draws and
// scores all eight masks (library:1), against ours, which scores mask 0 and draws at most one more
// (library:0). `bytes` is the text's length: 66 is a preview's link, 1200 a symbol near the top
// version.
void BM_MaskChoice(benchmark::State& state) {
  using qrcodegen::QrCode;
  const bool library = state.range(0) == 1;
  std::string base = kData;
  while (base.size() < static_cast<std::size_t>(state.range(1))) base += kData;
  base.resize(static_cast<std::size_t>(state.range(1)) - 3);
  std::uint64_t i = 0;
  for (auto _ : state) {
    const std::string text = base + std::to_string(100 + i++ % 900);
    const auto segs = qrcodegen::QrSegment::makeSegments(text.c_str());
    auto encode = [&](int mask) { return QrCode::encodeSegments(segs, QrCode::Ecc::HIGH, 1, 40, mask, false); };
    benchmark::DoNotOptimize(library ? encode(-1) : qr::with_lowest_penalty_mask(encode));
  }
}

// Shapes, corner style, gradient and see-through background, without a logo: the logo's decoding
// and scaling is the larger share of the styled figures above.
void BM_StyledNoLogo(benchmark::State& state) {
  auto o = styled(static_cast<std::uint32_t>(state.range(0)));
  o.logo_data.reset();
  for (auto _ : state) benchmark::DoNotOptimize(qr::generate_qr_image(o));
}

// The whole vectorising call on a logo file of flat colour areas, as the vectorize_logo command
// runs it: decoding, the temporary PNG written and read back, the trace and the SVG file.
// Goal: under 120 ms at 2048 px.
void BM_VectorizeLogoCall(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const testing_logos::Logo logo = testing_logos::flat_shapes(size);
  auto png = image::encode_png({logo.width, logo.height, 4, logo.pixels});
  if (!png) return state.SkipWithError(png.error().message.c_str());
  for (auto _ : state) {
    auto svg = qr::vectorize_logo_to_svg(*png);
    if (!svg) return state.SkipWithError(svg.error().message.c_str());
    benchmark::DoNotOptimize(svg->data());
  }
  state.counters["input_KiB"] = static_cast<double>(png->size()) / 1024.0;
}

// Runs a command with its output discarded and waits for it; adds the child's CPU time (user +
// system, ms) to `cpu_ms` when given.
bool run(const std::vector<std::string>& args, double* cpu_ms = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (cpu_ms)
    *cpu_ms += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// qrencode at the module size giving the same pixel size as ours (side = (n + 8) * s).
void BM_QrencodeCommand(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  auto qr = qr::encode_shortest({reinterpret_cast<const std::uint8_t*>(kData.data()), kData.size()},
                                qrcodegen::QrCode::Ecc::MEDIUM);
  const std::uint32_t s = qr::module_size_px(static_cast<std::uint32_t>(qr->getSize()), size);
  const std::vector<std::string> args = {"/usr/bin/qrencode", "-t", "PNG", "-l", "M", "-m", "4",
                                         "-s", std::to_string(s), "-o", "-", kData};
  double cpu_ms = 0;
  for (auto _ : state)
    if (!run(args, &cpu_ms)) state.SkipWithError("qrencode failed");
  // The command's own CPU time, process start included, without waiting for the scheduler.
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
}

// What starting any process costs here, to read the qrencode figures against.
void BM_ProcessStart(benchmark::State& state) {
  double cpu_ms = 0;
  for (auto _ : state)
    if (!run({"/bin/true"}, &cpu_ms)) state.SkipWithError("true failed");
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
}

// Our plain render plus the PNG written to a file, as qrencode does.
void BM_PlainToFile(benchmark::State& state) {
  const auto o = plain(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto r = qr::generate_qr_image(o);
    const int fd = ::open("/dev/null", O_WRONLY);
    benchmark::DoNotOptimize(::write(fd, r->png.data(), r->png.size()));
    ::close(fd);
  }
}

}  // namespace

BENCHMARK(BM_Plain)->Arg(200)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyledWithLogo)->Arg(200)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyledWithLogoNewData)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskChoice)->ArgNames({"library", "bytes"})->ArgsProduct({{0, 1}, {66, 1200}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyledNoLogo)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainToFile)->Arg(200)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QrencodeCommand)->Arg(200)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorizeLogoCall)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

PAGEMINT_BENCHMARK_MAIN_WITH_APP_HEAP()
