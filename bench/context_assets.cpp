// Serving cost of the embedded front end: the largest asset (decompressed afresh per request, as
// the webview asks for it) and everything the page pulls in at start.

#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <cmath>
#include <cstdint>
#include <random>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "context/assets.hpp"

namespace {

using pagemint::context::AssetEntry;
using pagemint::context::serve_asset;
namespace embedded = pagemint::context::embedded;

const AssetEntry& largest() {
  const auto entries = embedded::table().entries();
  return *std::max_element(entries.begin(), entries.end(),
                           [](const AssetEntry& a, const AssetEntry& b) { return a.raw_size < b.raw_size; });
}

void BM_ServeLargestAsset(benchmark::State& state) {
  const AssetEntry& entry = largest();
  state.SetLabel(std::string(entry.key) + " " + std::to_string(entry.size) + " -> " + std::to_string(entry.raw_size) +
                 " bytes");
  for (auto _ : state) {
    auto response = serve_asset(entry.key);
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry.raw_size));
}
BENCHMARK(BM_ServeLargestAsset)->Unit(benchmark::kMillisecond)->UseRealTime();

// The start-up sound at its shipped size (17,469,990 bytes of 16-bit stereo PCM), packed as the
// build step packs large files, so the figure holds before the real sound is in the build.
void BM_ServeSoundSizedAsset(benchmark::State& state) {
  constexpr std::size_t RAW = 17469990;
  std::string raw(RAW, '\0');
  std::mt19937 noise(7);
  for (std::size_t i = 0; i + 1 < RAW; i += 2) {
    const double t = static_cast<double>(i / 4) / 44100.0;
    const auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * t) * std::exp(-t / 3) +
                                                  static_cast<int>(noise() % 200) - 100);
    raw[i] = static_cast<char>(sample & 0xff);
    raw[i + 1] = static_cast<char>((sample >> 8) & 0xff);
  }
  std::size_t size = BrotliEncoderMaxCompressedSize(RAW);
  std::string packed(size, '\0');
  BrotliEncoderCompress(9, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, RAW, reinterpret_cast<const uint8_t*>(raw.data()),
                        &size, reinterpret_cast<uint8_t*>(packed.data()));
  packed.resize(size);
  const AssetEntry entries[] = {{"/index.html", 0, size, RAW}, {"/sounds/startup-splash.wav", 0, size, RAW}};
  const pagemint::context::AssetTable table(reinterpret_cast<const unsigned char*>(packed.data()), entries);
  state.SetLabel(std::to_string(size) + " -> " + std::to_string(RAW) + " bytes");
  for (auto _ : state) {
    auto response = serve_asset(table, "/sounds/startup-splash.wav");
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RAW));
}
BENCHMARK(BM_ServeSoundSizedAsset)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page and every file it names directly (scripts, styles, preloads), then what those
// style sheets and scripts name in turn: what a first render asks for.
std::vector<std::string> start_up_requests() {
  std::vector<std::string> keys = {"/"};
  std::vector<std::string> queue = {"/index.html"};
  const std::regex ref(R"re((?:src|href)="(/[^"]+)"|url\((/[^)]+)\)|["'](/(?:assets|fonts|sounds|media)/[^"']+)["'])re");
  while (!queue.empty()) {
    const std::string key = queue.back();
    queue.pop_back();
    const std::string body = serve_asset(key).body;
    if (!key.ends_with(".html") && !key.ends_with(".js") && !key.ends_with(".css")) continue;
    for (std::sregex_iterator it(body.begin(), body.end(), ref), end; it != end; ++it) {
      std::string found = (*it)[1].matched ? (*it)[1].str() : (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
      if (!embedded::table().find(found) || std::find(keys.begin(), keys.end(), found) != keys.end()) continue;
      keys.push_back(found);
      queue.push_back(found);
    }
  }
  return keys;
}

void BM_ServePageLoad(benchmark::State& state) {
  const std::vector<std::string> keys = start_up_requests();
  std::size_t bytes = 0;
  for (const auto& k : keys) bytes += serve_asset(k).body.size();
  state.SetLabel(std::to_string(keys.size()) + " requests, " + std::to_string(bytes) + " bytes");
  for (auto _ : state) {
    for (const auto& k : keys) {
      auto response = serve_asset(k);
      benchmark::DoNotOptimize(response.body.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ServePageLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
