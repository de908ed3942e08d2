// Writes the start-up sound: 60.7 s of a slow pad in D major under sparse bell notes that never
// come back in the same order, as a 48 kHz, 24-bit stereo WAV file.
//
// The piece starts from silence and has faded back to it by its last sample, so the element's
// looping playback breathes once a minute instead of clicking. Everything is computed from fixed
// numbers (no randomness from outside), so the same program always writes the same file.
//
// usage: make_startup_sound <out.wav>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrames = 2'913'600;  // 60.7 s
constexpr double kLength = static_cast<double>(kFrames) / kRate;
constexpr double kPeak = 0.5;  // -6 dBFS: calm, with room for the page's volume of 0.7
constexpr double kTwoPi = 2 * std::numbers::pi;

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A raised-cosine ramp from 0 to 1 over [0, 1].
double ramp(double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

// A small linear congruential generator: the melody's choices, the same on every machine.
struct Choices {
  std::uint32_t state = 0x2545F491u;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  double unit() { return static_cast<double>(next() % 1'000'000) / 1'000'000.0; }
};

struct Stereo {
  std::vector<double> left, right;
  explicit Stereo(std::size_t frames) : left(frames, 0.0), right(frames, 0.0) {}
};

// Equal-power panning, pan in [-1, 1].
std::array<double, 2> pan_gains(double pan) {
  double angle = (pan + 1) * std::numbers::pi / 4;
  return {std::cos(angle), std::sin(angle)};
}

// Eight chords of 7.5875 s; each voice swells in, holds and fades under the next chord.
constexpr int kChords = 8;
constexpr double kChordLength = kLength / kChords;
constexpr std::array<std::array<int, 5>, kChords> kProgression = {{
    {50, 57, 61, 64, 66},  // Dmaj9
    {47, 54, 62, 64, 69},  // Bm7 add11
    {43, 55, 59, 62, 66},  // Gmaj7
    {45, 52, 57, 62, 64},  // Asus4
    {40, 55, 59, 62, 66},  // Em9
    {42, 57, 61, 64, 69},  // F#m7
    {43, 54, 57, 62, 69},  // Gmaj9
    {45, 52, 59, 61, 64},  // Asus2
}};

void add_pad(Stereo& out) {
  constexpr double kAttack = 2.6, kRelease = 3.4;
  constexpr std::array<double, 5> kPans = {-0.15, 0.55, -0.55, 0.35, -0.3};
  constexpr std::array<double, 5> kLevels = {0.30, 0.20, 0.17, 0.14, 0.11};
  constexpr std::array<std::array<double, 2>, 3> kPartials = {{{1.0, 1.0}, {2.0, 0.22}, {3.0, 0.06}}};
  for (int c = 0; c < kChords; ++c) {
    const double start = c * kChordLength;
    const bool last = c == kChords - 1;
    // The first chord rises quickly with the splash; the last one is gone before the file ends.
    const double attack = c == 0 ? 1.2 : kAttack;
    const double end = last ? kLength - 0.05 : start + kChordLength + kRelease;
    const double release_start = last ? kLength - 0.05 - 4.5 : start + kChordLength;
    const double release = end - release_start;
    for (std::size_t v = 0; v < kProgression[c].size(); ++v) {
      const double f = midi_hz(kProgression[c][v]);
      const auto gains = pan_gains(kPans[v]);
      // A slow breath per voice, and the two sides a shade apart for width.
      const double lfo_rate = 0.06 + 0.013 * static_cast<double>(v);
      const double lfo_phase = 1.7 * static_cast<double>(c + v);
      const auto first = static_cast<std::size_t>(start * kRate);
      const auto stop = std::min<std::size_t>(kFrames, static_cast<std::size_t>(end * kRate));
      for (std::size_t i = first; i < stop; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double age = t - start;
        const double env = ramp(age / attack) * (1 - ramp((t - release_start) / release));
        if (env <= 0) continue;
        const double breath = 1 + 0.15 * std::sin(kTwoPi * lfo_rate * t + lfo_phase);
        double l = 0, r = 0;
        for (const auto& [ratio, amp] : kPartials) {
          l += amp * std::sin(kTwoPi * f * ratio * 0.9993 * age);
          r += amp * std::sin(kTwoPi * f * ratio * 1.0007 * age + 0.4);
        }
        const double level = kLevels[v] * env * breath;
        out.left[i] += level * gains[0] * l;
        out.right[i] += level * gains[1] * r;
      }
    }
  }
}

// Sparse bell notes from the chord under them, an octave or two up, at uneven distances.
void add_bells(Stereo& out) {
  constexpr std::array<std::array<double, 2>, 4> kBell = {{{1.0, 1.0}, {2.0, 0.16}, {2.76, 0.2}, {5.4, 0.05}}};
  constexpr std::array<double, 4> kGaps = {1.35, 1.8, 2.25, 3.15};
  constexpr double kRing = 6.5;
  Choices choose;
  int previous = -1;
  for (double t = 1.9; t < kLength - kRing; t += kGaps[choose.next() % kGaps.size()]) {
    const auto& chord = kProgression[static_cast<std::size_t>(t / kChordLength)];
    int note = previous;
    while (note == previous) note = chord[1 + choose.next() % 4] + 12 * (1 + static_cast<int>(choose.next() % 2));
    previous = note;
    const double f = midi_hz(note);
    const auto gains = pan_gains(choose.unit() * 1.2 - 0.6);
    const double velocity = 0.06 + 0.05 * choose.unit();
    const auto first = static_cast<std::size_t>(t * kRate);
    const auto stop = std::min<std::size_t>(kFrames, first + static_cast<std::size_t>(kRing * kRate));
    for (std::size_t i = first; i < stop; ++i) {
      const double age = static_cast<double>(i - first) / kRate;
      const double attack = std::min(1.0, age / 0.012);
      // The last half second closes the tail so nothing is cut off at kRing.
      const double close = 1 - ramp((age - (kRing - 0.5)) / 0.5);
      double s = 0;
      for (const auto& [ratio, amp] : kBell) s += amp * std::exp(-age * 0.6 * ratio) * std::sin(kTwoPi * f * ratio * age);
      const double v = velocity * attack * close * s;
      out.left[i] += gains[0] * v;
      out.right[i] += gains[1] * v;
    }
  }
}

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
}

std::string wav_24bit(const Stereo& sound) {
  constexpr std::uint32_t kBlock = kChannels * 3;
  constexpr std::uint32_t kData = kFrames * kBlock;
  std::string out;
  out.reserve(44 + kData);
  out += "RIFF";
  put_le(out, 36 + kData, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // integer PCM
  put_le(out, kChannels, 2);
  put_le(out, kRate, 4);
  put_le(out, kRate * kBlock, 4);
  put_le(out, kBlock, 2);
  put_le(out, 24, 2);
  out += "data";
  put_le(out, kData, 4);
  double loudest = 1e-9;
  for (std::size_t i = 0; i < kFrames; ++i) loudest = std::max({loudest, std::abs(sound.left[i]), std::abs(sound.right[i])});
  const double scale = kPeak / loudest * 8'388'607.0;
  for (std::size_t i = 0; i < kFrames; ++i) {
    for (double v : {sound.left[i], sound.right[i]}) {
      auto q = static_cast<std::int32_t>(std::lround(std::clamp(v * scale, -8'388'608.0, 8'388'607.0)));
      put_le(out, static_cast<std::uint32_t>(q), 3);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_startup_sound <out.wav>\n", stderr);
    return 2;
  }
  Stereo sound(kFrames);
  add_pad(sound);
  add_bells(sound);
  const std::string wav = wav_24bit(sound);
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(wav.data(), static_cast<std::streamsize>(wav.size()));
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
