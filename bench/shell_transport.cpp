// The invoke channel through the real webview (needs a display: run under xvfb-run, see
// bench/shell_transport.sh). One iteration is one round trip of a command whose answer is a
// 5 MiB byte vector (about 18 MB of JSON), from the page's invoke() to the resolved array in the
// page; the answer text is made once beforehand, so the figure is the transport alone: the
// custom-scheme response, the page's JSON parse, and the main thread's routing. A second
// benchmark sends 5 MiB of bytes from the page to the native side, a third answers 1.5 MiB as
// raw bytes, the size of a photo page's PDF, and a fourth 20 MiB. The last asks for a small
// answer (the size of a 200 px QR preview, answered after 5 ms as the renderer takes) while three
// 20 MB PDFs are being delivered, and reports how long the small one took in the page, beside the
// same call alone.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "json/writer.hpp"
#include "context/app_context.hpp"
#include "shell/app.hpp"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr std::size_t kFiveMiB = 5 * 1024 * 1024;

std::string g_answer;
std::vector<std::uint8_t> g_pdf(1572864, 37);
std::vector<std::uint8_t> g_big_pdf(20u << 20, 37);
std::vector<std::uint8_t> g_qr(2600, 80);
std::unique_ptr<pagemint::shell::App> g_app;

double run(benchmark::State& state, const std::string& body, double* page_ms) {
  auto t0 = steady_clock::now();
  auto r = g_app->run_script(body, 120s);
  auto t1 = steady_clock::now();
  if (!r) {
    state.SkipWithError(r.error().message.c_str());
    return 0;
  }
  // The script answers "[count, page milliseconds]".
  std::size_t comma = r->find(',');
  if (comma != std::string::npos) *page_ms = std::atof(r->c_str() + comma + 1);
  return duration<double>(t1 - t0).count();
}

// Iterations of one page script that invokes `command` and checks the answer's length.
void answers(benchmark::State& state, const std::string& call, std::size_t bytes) {
  double page_ms = 0, total_page = 0;
  const std::string length = std::to_string(bytes);
  for (auto _ : state) {
    double s = run(state,
                   "const t = performance.now();"
                   "const v = await " + call + ";"
                   "if (v.length !== " + length + ") throw new Error('short answer ' + v.length);"
                   "return [v.length, performance.now() - t];",
                   &page_ms);
    state.SetIterationTime(s);
    total_page += page_ms;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["page_ms"] = benchmark::Counter(total_page, benchmark::Counter::kAvgIterations);
}

void BM_NativeToPage5MiB(benchmark::State& state) {
  answers(state, "window.__DESKHOST_INTERNALS__.invoke('bench_answer', {})", kFiveMiB);
  state.counters["json_MB"] = static_cast<double>(g_answer.size()) / 1e6;
}
BENCHMARK(BM_NativeToPage5MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A PDF-sized answer taken as raw bytes (what generatePDF asks for): the response alone.
void BM_NativeToPageRawPdf(benchmark::State& state) {
  answers(state, "window.__DESKHOST_INTERNALS__.invoke('bench_pdf', {}, { rawBytes: true })", g_pdf.size());
}
BENCHMARK(BM_NativeToPageRawPdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One 20 MiB PDF taken as raw bytes: the throughput of large answers.
void BM_NativeToPageRaw20MiB(benchmark::State& state) {
  answers(state, "window.__DESKHOST_INTERNALS__.invoke('bench_big_pdf', {}, { rawBytes: true })", g_big_pdf.size());
}
BENCHMARK(BM_NativeToPageRaw20MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A QR preview asked for while three 20 MB PDFs are on their way to the page: the preview's time
// from invoke to its bytes in the page, and the time until all three PDFs have arrived.
void BM_QrPreviewWhileThreePdfsDeliver(benchmark::State& state) {
  double page_ms = 0, total_preview = 0, worst_preview = 0, total_pdfs = 0, total_alone = 0;
  for (auto _ : state) {
    auto alone = g_app->run_script("const a = performance.now();"
                                   "await window.__DESKHOST_INTERNALS__.invoke('bench_qr', {}, { rawBytes: true });"
                                   "return performance.now() - a;",
                                   30s);
    if (alone) total_alone += std::atof(alone->c_str());
    double s = run(state,
                   "const I = window.__DESKHOST_INTERNALS__;"
                   "const t = performance.now();"
                   "const pdfs = [0, 1, 2].map(() => I.invoke('bench_big_pdf', {}, { rawBytes: true }));"
                   "await new Promise((r) => setTimeout(r, 30));"
                   "const q = performance.now();"
                   "const png = await I.invoke('bench_qr', {}, { rawBytes: true });"
                   "const preview = performance.now() - q;"
                   "const got = await Promise.all(pdfs);"
                   "if (png.length !== 2600 || got.some((p) => p.length !== 20971520)) throw new Error('short answer');"
                   "return [performance.now() - t, preview];",
                   &page_ms);
    state.SetIterationTime(s);
    total_preview += page_ms;
    worst_preview = std::max(worst_preview, page_ms);
    total_pdfs += s;
  }
  state.counters["alone_ms"] = benchmark::Counter(total_alone, benchmark::Counter::kAvgIterations);
  state.counters["preview_ms"] = benchmark::Counter(total_preview, benchmark::Counter::kAvgIterations);
  state.counters["preview_worst_ms"] = worst_preview;
  state.counters["pdfs_s"] = benchmark::Counter(total_pdfs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_QrPreviewWhileThreePdfsDeliver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PageToNative5MiB(benchmark::State& state) {
  // The array is built once in the page; each iteration sends it as the argument.
  auto made = g_app->run_script(
      "window.__bench_bytes = Array.from({ length: 5242880 }, (_, i) => (i * 31) & 255); return 1;", 120s);
  if (!made) {
    state.SkipWithError(made.error().message.c_str());
    return;
  }
  double page_ms = 0, total_page = 0;
  for (auto _ : state) {
    double s = run(state,
                   "const t = performance.now();"
                   "const n = await window.__DESKHOST_INTERNALS__.invoke('bench_sink', { data: window.__bench_bytes });"
                   "return [n, performance.now() - t];",
                   &page_ms);
    state.SetIterationTime(s);
    total_page += page_ms;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiveMiB));
  state.counters["page_ms"] = benchmark::Counter(total_page, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PageToNative5MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint8_t> bytes(kFiveMiB);
  std::mt19937 rng(7);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  g_answer = pagemint::json::bytes_text(bytes);  // the answer's wire form (commands::answer_bytes)

  auto ctx = pagemint::context::build_app_context();
  if (!ctx) return 1;
  pagemint::shell::Builder builder;
  builder.asset_server([](std::string_view) {
    return pagemint::context::AssetResponse{200, "text/html",
                                            "<!doctype html><html><head><meta charset=\"utf-8\"><title>bench</title>"
                                            "</head><body>transport benchmark</body></html>"};
  });
  builder.invoke_handler([](pagemint::Invoke invoke, pagemint::Reply reply) {
    if (invoke.command == "bench_answer") {
      reply(g_answer);  // a copy, as a command's own answer would be a fresh string
      return true;
    }
    if (invoke.command == "bench_pdf") {
      reply(pagemint::raw_bytes_answer(std::span(g_pdf)));
      return true;
    }
    if (invoke.command == "bench_big_pdf") {
      // Made off the main thread, as an export's answer is.
      std::thread([reply] { reply(pagemint::raw_bytes_answer(std::span(g_big_pdf))); }).detach();
      return true;
    }
    if (invoke.command == "bench_qr") {
      std::thread([reply] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        reply(pagemint::raw_bytes_answer(std::span(g_qr)));
      }).detach();
      return true;
    }
    if (invoke.command == "bench_sink") {
      reply(std::to_string(invoke.args_json.size()));
      return true;
    }
    return false;
  });
  auto app = builder.build(std::move(*ctx));
  if (!app) {
    std::fprintf(stderr, "shell: %s\n", app.error().debug().c_str());
    return 1;
  }
  g_app = std::move(*app);
  if (!g_app->wait_until_loaded(60s)) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_app.reset();
  return 0;
}
