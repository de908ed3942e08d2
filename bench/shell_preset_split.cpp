// Opening a preset file in the shell: the split of its text from its photos' bytes (split_preset),
// wall time per file. Two designs: eight 4000 x 3000 photos (6 MB or more each, their previews
// made too), and the same text with photos too small for a preview, where the scan and the
// Base64 decoding are all the work.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "photo.hpp"
#include "shell/services/preset_file.hpp"
#include "util/base64.hpp"

namespace {

using pagemint::shell::services::split_preset;

std::string design(const std::vector<std::vector<std::uint8_t>>& photos) {
  std::string file = R"({"version":"1.0","name":"Bench","template":{"margins":{"top":20,"right":20,"bottom":20,"left":20},)"
                     R"("texts":[{"content":"Hello","position":{"x":10,"y":10},"fontSize":12}],"imageElements":[)";
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (i) file += ',';
    file += R"({"id":")" + std::to_string(i) + R"(","position":{"x":10,"y":20},"width":80,"height":60,)"
            R"("image_data_base64":")";
    const std::size_t at = file.size();
    file.resize(at + pagemint::util::base64_length(photos[i].size()));
    pagemint::util::encode_base64(photos[i].data(), photos[i].size(), file.data() + at);
    file += "\"}";
  }
  file += R"(],"qrCode":{"options":{"logo_data":[137,80,78,71,13,10,26,10]}}}})";
  return file;
}

void split(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    auto parts = split_preset(file, 2);
    benchmark::DoNotOptimize(parts.json.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_EightLargePhotos(benchmark::State& state) {
  static const std::string file = [] {
    std::vector<std::vector<std::uint8_t>> photos;
    for (int i = 0; i < 8; ++i) photos.push_back(pagemint::bench::photo_jpeg(4000, 3000, i, 12, 92));
    return design(photos);
  }();
  split(state, file);
}

void BM_EightPhotosWithoutPreviews(benchmark::State& state) {
  static const std::string file = [] {
    // Under the preview's least size: only the scan and the decoding are measured.
    std::vector<std::vector<std::uint8_t>> photos;
    for (int i = 0; i < 8 * 40; ++i) photos.push_back(pagemint::bench::photo_jpeg(400, 300, i, 12, 92));
    return design(photos);
  }();
  split(state, file);
}

}  // namespace

BENCHMARK(BM_EightLargePhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_EightPhotosWithoutPreviews)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
