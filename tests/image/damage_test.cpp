// Files whose bytes were changed after they were written are refused, never decoded as noise.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "image/fixtures.hpp"
#include "image/image.hpp"

namespace pagemint::image {
namespace {

using namespace testing_fixtures;

struct Chunk {
  std::size_t at;  // offset of its length field
  std::uint32_t length;
};

// PNG length and checksum fields are big-endian.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// The scan starts after the 8-byte signature; each chunk takes 12 bytes (length, type, checksum)
// plus its data. A missing chunk throws, which fails the test that asked for it.
Chunk find_chunk(const Bytes& png, const char* type) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t len = be32(png, at);
    if (std::memcmp(&png[at + 4], type, 4) == 0) return {at, len};
    at += 12 + len;
  }
  throw std::runtime_error(std::string("no chunk ") + type);
}

// Writes the chunk's checksum again after its data was changed, so only the inner damage shows.
void fix_crc(Bytes& png, const Chunk& c) {
  // The checksum covers the type and the data, that is length + 4 bytes starting at the type, and
  // it is stored right after the data.
  put_be32(png, c.at + 8 + c.length, static_cast<std::uint32_t>(crc32(0, &png[c.at + 4], c.length + 4)));
}

// Takes the PNG by value and returns a copy with the new chunk placed at byte offset "before",
// using a correct checksum.
Bytes insert_chunk(Bytes png, std::size_t before, const char* type, const Bytes& data) {
  Bytes chunk(12 + data.size());
  put_be32(chunk, 0, static_cast<std::uint32_t>(data.size()));
  std::memcpy(&chunk[4], type, 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  put_be32(chunk, 8 + data.size(), static_cast<std::uint32_t>(crc32(0, &chunk[4], static_cast<uInt>(data.size() + 4))));
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(before), chunk.begin(), chunk.end());
  return png;
}

// A photo-like picture, so the PNG goes through the general deflate coder with a real stream.
const Bytes& good_png() {
  // Encoded once and shared; every damaged variant starts from a fresh copy of it.
  static const Bytes png = *encode_png(pattern(32, 32, 3));
  return png;
}

Bytes damaged(const std::function<void(Bytes&)>& change) {
  Bytes b = good_png();
  change(b);
  return b;
}

// bmpsuite's pal1huffmsb layout: an OS/2 2.x header (64 bytes) saying compression 3 at 1 bit.
Bytes huffman_bmp() {
  Bytes b{'B', 'M'};
  auto le = [&](std::uint32_t v, int n) {
    for (int k = 0; k < n; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  // The file size is 14 + 64 + 8 + 64 = 150 and the data offset is 86; the header gives 16×16
  // pixels, 1 plane, compression 3, and a palette of two colours.
  const std::uint32_t header = 64, palette = 2 * 4, data = 64;
  le(14 + header + palette + data, 4), le(0, 4), le(14 + header + palette, 4);
  le(header, 4), le(16, 4), le(16, 4), le(1, 2), le(1, 2), le(3, 4), le(data, 4);
  le(2835, 4), le(2835, 4), le(2, 4), le(0, 4);
  while (b.size() < 14 + header) b.push_back(0);
  le(0x000000, 4), le(0xFFFFFF, 4);
  for (std::uint32_t i = 0; i < data; ++i) b.push_back(static_cast<std::uint8_t>(i * 37));
  return b;
}

struct DamageCase {
  const char* name;
  std::function<Bytes()> file;
  const char* message;
};

// Byte 29 is the first checksum byte of IHDR, which follows the 8-byte signature and 4 + 4 + 13
// bytes of IHDR.
const DamageCase damage_cases[] = {
    {"ihdr_crc_wrong", [] { return damaged([](Bytes& b) { b[29] ^= 0x01; }); },
     "Invalid PNG data: the file is damaged (invalid chunk checksum)"},
    {"idat_crc_wrong",
     [] {
       return damaged([](Bytes& b) {
         const Chunk c = find_chunk(b, "IDAT");
         b[c.at + 8 + c.length] ^= 0x80;
       });
     },
     "Invalid PNG data: the file is damaged (invalid chunk checksum)"},
    {"zlib_stream_byte_flipped",
     [] {
       return damaged([](Bytes& b) {
         const Chunk c = find_chunk(b, "IDAT");
         // The checksum is rewritten after the flip, so the damage reaches the deflate stream
         // rather than being caught by the chunk check.
         b[c.at + 8 + c.length / 2] ^= 0x10;
         fix_crc(b, c);
       });
     },
     "Invalid PNG data: the file is damaged (IDAT stream error)"},
    {"adler_sum_wrong",
     [] {
       return damaged([](Bytes& b) {
         const Chunk c = find_chunk(b, "IDAT");
         // The last data byte belongs to the zlib stream's trailing Adler-32 sum, so inflating
         // succeeds but that final check fails.
         b[c.at + 8 + c.length - 1] ^= 0x01;
         fix_crc(b, c);
       });
     },
     "Invalid PNG data: the file is damaged (IDAT stream error)"},
    {"no_image_data",
     [] {
       Bytes b = good_png();
       const Chunk c = find_chunk(b, "IDAT");
       // Removes the whole IDAT chunk, including its 12 bytes of length, type and checksum.
       b.erase(b.begin() + static_cast<std::ptrdiff_t>(c.at), b.begin() + static_cast<std::ptrdiff_t>(c.at + 12 + c.length));
       return b;
     },
     "Invalid PNG data: invalid chunk position"},
    {"bmp_1bit_huffman", huffman_bmp, "Invalid BMP data: unsupported compression 3 at 1 bit per pixel (Huffman)"},
};

// Lets the parameterised test print a case by its name.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class Damaged : public testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, IsRefusedWithItsCause) {
  const Bytes file = GetParam().file();
  auto img = decode_image(file);
  // The streamed text is evaluated only when the assertion fails, that is when img holds a
  // picture, so reading its size there is valid.
  ASSERT_FALSE(img) << "decoded " << img->width << "x" << img->height;
  EXPECT_EQ(img.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Files, Damaged, testing::ValuesIn(damage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Damaged, AnAncillaryChunkWithAWrongChecksumIsOnlySkipped) {
  const Chunk idat = find_chunk(good_png(), "IDAT");
  Bytes png = insert_chunk(good_png(), idat.at, "tEXt", {'a', 0, 'b'});
  // The tEXt chunk starts where IDAT used to, so with 3 data bytes its checksum begins at idat.at
  // + 8 + 3.
  png[idat.at + 8 + 3] ^= 0x01;  // the tEXt checksum
  auto img = decode_image(png);
  ASSERT_TRUE(img) << img.error().message;
  EXPECT_EQ(*img, *decode_image(good_png()));
}

}  // namespace
}  // namespace pagemint::image
