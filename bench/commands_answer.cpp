// Serialising a command's answer: a 5 MiB byte vector (the size of the largest logo, and of a
// typical PDF with images) as the JSON array of byte values the page receives.

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "commands/router.hpp"

namespace {

std::vector<std::uint8_t> payload(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::mt19937 rng(42);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

constexpr std::size_t kFiveMiB = 5 * 1024 * 1024;

void BM_AnswerBytes5MiB(benchmark::State& state) {
  const auto bytes = payload(kFiveMiB);
  std::size_t out = 0;
  for (auto _ : state) {
    std::string text = pagemint::commands::answer_bytes(bytes);
    out = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiveMiB));
  state.counters["json_MB"] = static_cast<double>(out) / 1e6;
}
BENCHMARK(BM_AnswerBytes5MiB)->Unit(benchmark::kMillisecond);

// For comparison: the general JSON library's writer on the same bytes.
void BM_NlohmannDump5MiB(benchmark::State& state) {
  const auto bytes = payload(kFiveMiB);
  for (auto _ : state) {
    nlohmann::json j = bytes;
    std::string text = j.dump();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiveMiB));
}
BENCHMARK(BM_NlohmannDump5MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
