// The start-up sound as the executable serves it: a 60.7 s stereo WAV at 48 kHz, 24 bit, and
// the same sound its generator writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <unistd.h>

#include "context/assets.hpp"

namespace pagemint::context {
namespace {

constexpr std::string_view kKey = "/sounds/startup-splash.wav";

std::uint32_t le(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int b = width - 1; b >= 0; --b) v = v << 8 | static_cast<unsigned char>(bytes[at + b]);
  return v;
}

struct WavFacts {
  std::uint32_t format = 0, channels = 0, rate = 0, byte_rate = 0, block = 0, bits = 0;
  std::size_t data_at = 0, data_size = 0;
};

// Walks the RIFF chunks; a file without "fmt " and "data" fails the test.
WavFacts read_wav(std::string_view wav) {
  WavFacts f;
  EXPECT_GE(wav.size(), 12u);
  if (wav.size() < 12) return f;
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  EXPECT_EQ(le(wav, 4, 4), wav.size() - 8) << "RIFF size";
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    std::string_view id = wav.substr(at, 4);
    std::size_t size = le(wav, at + 4, 4);
    if (id == "fmt ") {
      f.format = le(wav, at + 8, 2);
      f.channels = le(wav, at + 10, 2);
      f.rate = le(wav, at + 12, 4);
      f.byte_rate = le(wav, at + 16, 4);
      f.block = le(wav, at + 20, 2);
      f.bits = le(wav, at + 22, 2);
    } else if (id == "data") {
      f.data_at = at + 8;
      f.data_size = size;
    }
    at += 8 + size + (size & 1);
  }
  EXPECT_NE(f.data_at, 0u) << "no data chunk";
  EXPECT_LE(f.data_at + f.data_size, wav.size());
  return f;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StartupSound, IsServedAsA607SecondStereo48kHz24BitWav) {
  AssetResponse served = serve_asset(kKey);
  if (served.content_type == "text/html") GTEST_SKIP() << "built without the front end";
  ASSERT_EQ(served.status, 200);
  EXPECT_EQ(served.content_type, "audio/wav");
  WavFacts f = read_wav(served.body);
  EXPECT_EQ(f.format, 1u) << "integer PCM";
  EXPECT_EQ(f.channels, 2u);
  EXPECT_EQ(f.rate, 48000u);
  EXPECT_EQ(f.bits, 24u);
  EXPECT_EQ(f.block, 6u);
  EXPECT_EQ(f.byte_rate, 48000u * 6);
  ASSERT_EQ(f.data_size % 6, 0u);
  EXPECT_NEAR(static_cast<double>(f.data_size / 6) / 48000.0, 60.7, 0.0005);
  // The file served is the committed one, byte for byte.
  EXPECT_EQ(served.body, read_file(std::filesystem::path(PAGEMINT_SOURCE_DIR) / "frontend/public" / kKey.substr(1)));
}

// The committed file must be what the generator makes, so the sound can be remade and changed.
TEST(StartupSound, IsWhatItsGeneratorWrites) {
  auto out = std::filesystem::temp_directory_path() / ("pagemint-sound-" + std::to_string(getpid()) + ".wav");
  std::string command = std::string("'") + PAGEMINT_SOUND_GENERATOR + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string made = read_file(out);
  std::filesystem::remove(out);
  std::string committed = read_file(std::filesystem::path(PAGEMINT_SOURCE_DIR) / "frontend/public" / kKey.substr(1));
  ASSERT_EQ(made.size(), committed.size());
  WavFacts f = read_wav(committed);
  ASSERT_EQ(made.substr(0, f.data_at), committed.substr(0, f.data_at));
  // Another maths library may round a sample differently in its last bit; nothing more.
  std::size_t worst = 0;
  for (std::size_t at = f.data_at; at + 3 <= f.data_at + f.data_size; at += 3) {
    auto sample = [&](const std::string& s) {
      auto v = static_cast<std::int32_t>(le(s, at, 3) << 8) >> 8;
      return static_cast<long>(v);
    };
    worst = std::max<std::size_t>(worst, static_cast<std::size_t>(std::labs(sample(made) - sample(committed))));
  }
  EXPECT_LE(worst, 2u);
  // It starts and ends in silence, so looping playback has no click at the seam.
  EXPECT_EQ(le(committed, f.data_at, 3), 0u);
  EXPECT_EQ(le(committed, f.data_at + f.data_size - 3, 3), 0u);
}

}  // namespace
}  // namespace pagemint::context
