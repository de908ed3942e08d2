// Decode, resample and encode costs of the image layer at the sizes the composer and the logo
// step meet: a 2000 x 1500 photo-like image (as JPEG and PNG) and a large logo shrunk for a QR code.

#include <benchmark/benchmark.h>

#include <turbojpeg.h>

#include <cmath>
#include <vector>

#include "image/image.hpp"

namespace {

using namespace pagemint::image;

// Channels are interleaved row by row; channel 3, when present, is opaque 255, and the others are
// a wave of ±100 around 128 plus a ripple of 0 to 8, so every value stays within 28 to 236. At x =
// y = 0 each colour channel is 128.
Image photo(std::uint32_t w, std::uint32_t h, std::uint8_t ch) {
  Image img{w, h, ch, {}};
  img.pixels.resize(std::size_t{w} * h * ch);
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint8_t c = 0; c < ch; ++c)
        img.pixels[i++] = static_cast<std::uint8_t>(
            c == 3 ? 255 : 128 + 100 * std::sin(x * 0.01 * (c + 1)) * std::cos(y * 0.013) + ((x * 7 + y * 13) % 9));
  return img;
}

// Compresses a 3-channel image as RGB rows of width × 3 bytes (pitch 0), 4:2:0 subsampled at
// quality 90; the buffer turbojpeg allocates is copied out before tjFree releases it.
std::vector<std::uint8_t> jpeg_of(const Image& rgb) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.pixels.data(), static_cast<int>(rgb.width), 0, static_cast<int>(rgb.height), TJPF_RGB, &out,
              &size, TJSAMP_420, 90, 0);
  std::vector<std::uint8_t> b(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return b;
}

// The file is built once before the loop, so only decode_image is timed.
void BM_DecodeJpeg(benchmark::State& state) {
  const auto file = jpeg_of(photo(2000, 1500, 3));
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(file));
}

void BM_DecodePng(benchmark::State& state) {
  const auto file = *encode_png(photo(2000, 1500, 3));
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(file));
}

void BM_EncodePngPhoto(benchmark::State& state) {
  const Image img = photo(2000, 1500, 3);
  for (auto _ : state) benchmark::DoNotOptimize(encode_png(img));
}

// 377 × 283 keeps the 4:3 shape of 2000 × 1500 to within a pixel, since 2000 × 283 / 1500 is
// 377.3.
void BM_LanczosShrinkRgb(benchmark::State& state) {
  const Image img = photo(2000, 1500, 3);
  for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos3(img, 377, 283));
}

// An eightfold shrink per side, with the alpha channel resampled too.
void BM_LanczosLogoRgba(benchmark::State& state) {
  const Image img = photo(2400, 2400, 4);
  for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos3(img, 300, 300));
}

}  // namespace

BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePngPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosShrinkRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosLogoRgba)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
