// The codeword map behind the logo rule: the codewords a box hides, the block each belongs to, and
// the error correction figures, checked against the encoder and two decoders.

#include <string>

#include <gtest/gtest.h>
#include <qrcodegen/qrcodegen.hpp>

#include "qr/codewords.hpp"
#include "qr/judges.hpp"
#include "qr/masks.hpp"

namespace pagemint::qr {
namespace {

using namespace testing_judges;
using qrcodegen::QrCode;
using qrcodegen::QrSegment;

QrCode::Ecc ecc_of(EccLevel l) {
  switch (l) {
    case EccLevel::L: return QrCode::Ecc::LOW;
    case EccLevel::M: return QrCode::Ecc::MEDIUM;
    case EccLevel::Q: return QrCode::Ecc::QUARTILE;
    case EccLevel::H: return QrCode::Ecc::HIGH;
  }
  return QrCode::Ecc::MEDIUM;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The symbol at 4 px per module with its quiet zone; inside `box` every module is inverted, or
// (as a logo of the background colour would hide them) drawn light.
enum class Hide { invert, light };
image::Image render(const QrCode& qr, const ModuleBox& box, Hide hide) {
  const int n = qr.getSize(), px = 4, side = (n + 8) * px;
  image::Image img{static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side), 3,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 3, 255)};
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const bool in = x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
      const bool dark = !in ? qr.getModule(x, y) : hide == Hide::invert && !qr.getModule(x, y);
      if (!dark) continue;
      for (int dy = 0; dy < px; ++dy)
        for (int dx = 0; dx < px; ++dx) {
          const std::size_t i = (static_cast<std::size_t>((y + 4) * px + dy) * side + (x + 4) * px + dx) * 3;
          img.pixels[i] = img.pixels[i + 1] = img.pixels[i + 2] = 0;
        }
    }
  return img;
}

// The largest centred square that `accepts`, clear of the finders.
template <typename Accepts>
ModuleBox largest_centred_box(int v, Accepts accepts) {
  const int n = 17 + 4 * v;
  ModuleBox best{n / 2, n / 2, n / 2 - 1, n / 2 - 1};  // empty
  for (int half = 0; n / 2 - half > 9; ++half) {
    const ModuleBox b{n / 2 - half, n / 2 - half, n / 2 + half, n / 2 + half};
    if (!accepts(b)) break;
    best = b;
  }
  return best;
}

struct Case { int version; EccLevel level; };
const Case kCases[] = {{4, EccLevel::H}, {5, EccLevel::Q}, {7, EccLevel::M}, {9, EccLevel::H},
                       {12, EccLevel::L}, {16, EccLevel::H}, {22, EccLevel::Q}, {27, EccLevel::H}};
const std::string kData = "https://pagemint.example/t/8f3a9c";

QrCode symbol(const Case& c) {
  return QrCode::encodeSegments({QrSegment::makeBytes(bytes_of(kData))}, ecc_of(c.level), c.version, c.version, -1,
                                false);
}

std::string name(const Case& c) {
  return "version " + std::to_string(c.version) + " level " + "LMQH"[static_cast<int>(c.level)];
}

TEST(Codewords, TheMapFindsEveryHiddenCodewordInItsBlock) {
  // Every module inverted up to exactly what each block corrects: only a map that puts every
  // codeword in its true block lets the decoder restore them all.
  for (const Case& c : kCases) {
    SCOPED_TRACE(name(c));
    const ModuleBox box = largest_centred_box(c.version, [&](const ModuleBox& b) {
      return most_hidden_in_a_block(c.version, c.level, b) <= correctable_per_block(c.version, c.level);
    });
    ASSERT_GE(box.x1 - box.x0, 2);
    EXPECT_EQ(read_with_zxing(render(symbol(c), box, Hide::invert)), kData);
  }
}

TEST(Codewords, TheLargestAcceptedBoxReadsWithBothDecodersAndAWiderOneIsRefused) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(name(c));
    const ModuleBox box =
        largest_centred_box(c.version, [&](const ModuleBox& b) { return box_within_correction(c.version, c.level, b); });
    ASSERT_GE(box.x1 - box.x0, 2);
    const image::Image hidden = render(symbol(c), box, Hide::light);
    EXPECT_EQ(read_with_zbar(hidden), kData);
    EXPECT_EQ(read_with_zxing(hidden), kData);
    EXPECT_FALSE(box_within_correction(c.version, c.level, {box.x0 - 2, box.y0 - 2, box.x1 + 2, box.y1 + 2}));
  }
}

TEST(Codewords, CapacitiesMatchTheEncoderAtEveryVersionAndLevel) {
  for (int v = 1; v <= 40; ++v)
    for (EccLevel l : {EccLevel::L, EccLevel::M, EccLevel::Q, EccLevel::H}) {
      // Byte mode: 4 mode bits, then 8 count bits below version 10 and 16 from there.
      const int count_bits = v < 10 ? 8 : 16;
      const int fits = (data_codewords(v, l) * 8 - 4 - count_bits) / 8;
      auto encodes = [&](int len) {
        try {
          QrCode::encodeSegments({QrSegment::makeBytes(std::vector<std::uint8_t>(static_cast<std::size_t>(len), 'a'))},
                                 ecc_of(l), v, v, 0, false);
          return true;
        } catch (const std::exception&) {
          return false;
        }
      };
      ASSERT_TRUE(encodes(fits)) << "version " << v << " level " << static_cast<int>(l);
      ASSERT_FALSE(encodes(fits + 1)) << "version " << v << " level " << static_cast<int>(l);
    }
}

// The mask chosen from the mask-0 symbol is the one the encoder's own search over all eight
// chooses, for every version and level, over data of different lengths and kinds.
TEST(Masks, LowestPenaltyIsTheMaskTheFullSearchChooses) {
  int tried = 0, not_zero = 0;
  for (int v = 1; v <= 40; ++v)
    for (EccLevel l : {EccLevel::L, EccLevel::M, EccLevel::Q, EccLevel::H})
      for (int k = 0; k < 2; ++k) {
        std::vector<std::uint8_t> bytes;
        const int fits = std::max(1, data_codewords(v, l) - 3 - k * 5);
        std::uint32_t x = static_cast<std::uint32_t>(v * 131 + static_cast<int>(l) * 17 + k);
        for (int i = 0; i < fits; ++i) bytes.push_back(static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24));
        const std::vector<QrSegment> segs = {QrSegment::makeBytes(bytes)};
        try {
          const QrCode full = QrCode::encodeSegments(segs, ecc_of(l), v, v, -1, false);
          const QrCode zero = QrCode::encodeSegments(segs, ecc_of(l), v, v, 0, false);
          ASSERT_EQ(lowest_penalty_mask(zero), full.getMask()) << "version " << v << " level " << static_cast<int>(l);
          ++tried;
          not_zero += full.getMask() != 0;
        } catch (const qrcodegen::data_too_long&) {
        }
      }
  EXPECT_GT(tried, 300);
  EXPECT_GT(not_zero, tried / 2);
}

}  // namespace
}  // namespace pagemint::qr
