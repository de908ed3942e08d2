#pragma once
// Photo-like JPEG fixtures for the benchmarks: smooth gradients with a little grain, as a camera
// would give them, so decoding and resampling cost what they cost on real photos.

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace pagemint::bench {

// A width x height JPEG; `seed` varies the picture, `grain` is the noise amplitude in levels.
inline std::vector<std::uint8_t> photo_jpeg(int width, int height, int seed, int grain = 6, int quality = 85) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 random(static_cast<unsigned>(seed));
  std::uniform_int_distribution<int> noise(-grain, grain);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      double wave = std::sin(u * 9 + seed) * std::cos(v * 7) * 60;
      p[0] = static_cast<std::uint8_t>(std::clamp(120 + wave + 80 * u + noise(random), 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(110 - wave + 60 * v + noise(random), 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(90 + wave * 0.5 + 90 * (1 - u) + noise(random), 0.0, 255.0));
    }
  }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, quality, 0);
  std::vector<std::uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

}  // namespace pagemint::bench
