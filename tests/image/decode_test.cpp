#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "image/fixtures.hpp"
#include "image/image.hpp"

namespace pagemint::image {
namespace {

using namespace testing_fixtures;

// Colours of fully transparent pixels carry no meaning, so only their alpha is compared.
void expect_same_pixels(const Image& got, const Image& want, int tolerance) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  ASSERT_EQ(int(got.channels), int(want.channels));
  const std::size_t ch = want.channels;
  for (std::size_t i = 0; i < std::size_t{want.width} * want.height; ++i) {
    const bool clear = want.has_alpha() && want.pixels[i * ch + ch - 1] == 0;
    for (std::size_t c = 0; c < ch; ++c) {
      if (clear && c + 1 < ch) continue;
      const int d = std::abs(int(got.pixels[i * ch + c]) - int(want.pixels[i * ch + c]));
      ASSERT_LE(d, tolerance) << "pixel " << i << " channel " << c;
    }
  }
}

Image with_alpha_where(const Image& rgb, const std::function<bool(std::uint32_t, std::uint32_t)>& clear) {
  Image out = to_rgba(rgb);
  for (std::uint32_t y = 0; y < rgb.height; ++y)
    for (std::uint32_t x = 0; x < rgb.width; ++x)
      if (clear(x, y)) out.pixels[(std::size_t{y} * rgb.width + x) * 4 + 3] = 0;
  return out;
}

// A BMP file around a hand-written info header, palette and pixel array.
Bytes bmp_file(const Bytes& header_and_palette, const Bytes& pixels) {
  Bytes b{'B', 'M'};
  const auto le32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  le32(static_cast<std::uint32_t>(14 + header_and_palette.size() + pixels.size()));
  le32(0);
  le32(static_cast<std::uint32_t>(14 + header_and_palette.size()));
  b.insert(b.end(), header_and_palette.begin(), header_and_palette.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// BITMAPINFOHEADER fields, little-endian.
Bytes info40(std::int32_t w, std::int32_t h, std::uint16_t bpp, std::uint32_t compression, std::uint32_t colors) {
  Bytes b;
  const auto le = [&](std::uint32_t v, int n) {
    for (int k = 0; k < n; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  le(40, 4), le(static_cast<std::uint32_t>(w), 4), le(static_cast<std::uint32_t>(h), 4), le(1, 2), le(bpp, 2);
  le(compression, 4), le(0, 4), le(2835, 4), le(2835, 4), le(colors, 4), le(0, 4);
  return b;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes red_blue_green_palette = {0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0};  // BGRx: red, blue, green

Image rgb_image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px) { return Image{w, h, 3, std::move(px)}; }

struct DecodeCase {
  const char* name;
  std::function<Bytes()> file;
  Format format;
  std::function<Image()> expected;
  int tolerance;
};

const Image rgb = pattern(5, 3, 3);
const Image rgba = pattern(5, 3, 4);
const std::uint8_t* first_colour = rgb.pixels.data();
auto first_column = [](std::uint32_t x, std::uint32_t) { return x == 0; };

const DecodeCase decode_cases[] = {
    {"png_rgb", [] { return *encode_png(rgb); }, Format::png, [] { return rgb; }, 0},
    {"png_rgba", [] { return *encode_png(rgba); }, Format::png, [] { return rgba; }, 0},
    {"jpeg", [] { return write_jpeg(rgb); }, Format::jpeg, [] { return rgb; }, 8},
    {"jpeg_progressive", [] { return write_jpeg(rgb, 100, true); }, Format::jpeg, [] { return rgb; }, 8},
    {"gif", [] { return write_gif(rgb); }, Format::gif, [] { return rgb; }, 0},
    {"gif_interlaced", [] { return write_gif(pattern(3, 11, 3), true); }, Format::gif, [] { return pattern(3, 11, 3); }, 0},
    {"gif_transparent", [] { return write_gif(rgb, false, first_colour); }, Format::gif,
     [] { return with_alpha_where(rgb, [](std::uint32_t x, std::uint32_t y) { return x == 0 && y == 0; }); }, 0},
    {"gif_first_frame_only",
     [] {
       return write_gif_frames(7, 5, {{2, 1, pattern(3, 2, 3)}, {0, 0, Image{7, 5, 3, std::vector<std::uint8_t>(105, 9)}}});
     },
     Format::gif,
     [] {
       // The first frame at (2, 1); the rest of the screen is uncovered and clear.
       Image want{7, 5, 4, std::vector<std::uint8_t>(140, 0)};
       const Image f = to_rgba(pattern(3, 2, 3));
       for (std::uint32_t y = 0; y < 2; ++y)
         std::copy_n(&f.pixels[y * 12], 12, &want.pixels[((y + 1) * 7 + 2) * 4]);
       return want;
     },
     0},
    {"webp_rgb", [] { return write_webp_lossless(rgb); }, Format::webp, [] { return rgb; }, 0},
    {"webp_rgba", [] { return write_webp_lossless(rgba); }, Format::webp, [] { return rgba; }, 0},
    {"tiff_rgb", [] { return write_tiff(rgb); }, Format::tiff, [] { return rgb; }, 0},
    {"tiff_rgba", [] { return write_tiff(rgba); }, Format::tiff, [] { return rgba; }, 1},
    {"bmp24_bottom_up", [] { return write_bmp24(rgb); }, Format::bmp, [] { return rgb; }, 0},
    {"bmp24_top_down", [] { return write_bmp24(rgb, true); }, Format::bmp, [] { return rgb; }, 0},
    {"bmp8_palette", [] { return write_bmp8(rgb); }, Format::bmp, [] { return rgb; }, 0},
    {"bmp_rle8",
     [] {
       // Bottom row: a run of four blues. Top row: red, blue, red as literals (padded), then a blue.
       return bmp_file(cat(info40(4, 2, 8, 1, 3), red_blue_green_palette),
                       {4, 1, 0, 0, 0, 3, 0, 1, 0, 0, 1, 1, 0, 1});
     },
     Format::bmp,
     [] { return rgb_image(4, 2, {255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}); },
     0},
    {"bmp_rle4",
     [] { return bmp_file(cat(info40(5, 1, 4, 2, 3), red_blue_green_palette), {5, 0x12, 0, 1}); },
     Format::bmp, [] { return rgb_image(5, 1, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255}); }, 0},
    {"bmp16_565",
     [] {
       const Bytes masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
       return bmp_file(cat(info40(2, 1, 16, 3, 0), masks), {0x00, 0xF8, 0xE0, 0x07});
     },
     Format::bmp, [] { return rgb_image(2, 1, {255, 0, 0, 0, 255, 0}); }, 0},
    {"bmp1_palette",
     [] {
       return bmp_file(cat(info40(9, 1, 1, 0, 2), {0, 0, 0, 0, 255, 255, 255, 0}), {0xAA, 0x80, 0, 0});
     },
     Format::bmp,
     [] {
       std::vector<std::uint8_t> px;
       for (int x = 0; x < 9; ++x) px.insert(px.end(), 3, x % 2 == 0 ? 255 : 0);
       return rgb_image(9, 1, px);
     },
     0},
    {"bmp_core_header",
     [] { return bmp_file({12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 24, 0}, {1, 2, 3, 4, 5, 6, 0, 0}); },
     Format::bmp, [] { return rgb_image(2, 1, {3, 2, 1, 6, 5, 4}); }, 0},
    {"bmp32_alpha", [] { return write_bmp32(rgba); }, Format::bmp, [] { return rgba; }, 0},
    {"ico_dib_and_mask",
     [] {
       std::vector<std::uint8_t> hidden(15, 0);
       for (int y = 0; y < 3; ++y) hidden[y * 5] = 1;
       return write_ico_dib24(rgb, hidden);
     },
     Format::ico, [] { return with_alpha_where(rgb, first_column); }, 0},
    {"ico_png", [] { return write_ico_png(rgba); }, Format::ico, [] { return rgba; }, 0},
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesThePixelsWritten) {
  const auto& c = GetParam();
  const Bytes file = c.file();
  EXPECT_EQ(sniff_format(file), c.format);
  auto img = decode_image(file);
  ASSERT_TRUE(img) << img.error().message;
  expect_same_pixels(*img, c.expected(), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, Decode, testing::ValuesIn(decode_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files whose headers ask for more than 512 MiB of pixels.
Bytes png_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  };
  be32(w);
  be32(h);
  b.insert(b.end(), {8, 6, 0, 0, 0});
  be32(static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17)));
  // An empty IDAT and IEND so the header is all a reader can complain about.
  Bytes idat{0, 0, 0, 0, 'I', 'D', 'A', 'T'};
  b.insert(b.end(), idat.begin(), idat.end());
  be32(static_cast<std::uint32_t>(crc32(0, b.data() + b.size() - 4, 4)));
  return b;
}

Bytes jpeg_claiming(std::uint16_t w, std::uint16_t h, bool progressive = false) {
  Bytes b = write_jpeg(pattern(8, 8, 3), 100, progressive);
  for (std::size_t i = 0; i + 8 < b.size(); ++i)
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
      b[i + 5] = static_cast<std::uint8_t>(h >> 8);
      b[i + 6] = static_cast<std::uint8_t>(h);
      b[i + 7] = static_cast<std::uint8_t>(w >> 8);
      b[i + 8] = static_cast<std::uint8_t>(w);
      break;
    }
  return b;
}

Bytes gif_claiming(std::uint16_t w, std::uint16_t h) {
  Bytes b = write_gif(pattern(2, 2, 3));
  b[6] = static_cast<std::uint8_t>(w);
  b[7] = static_cast<std::uint8_t>(w >> 8);
  b[8] = static_cast<std::uint8_t>(h);
  b[9] = static_cast<std::uint8_t>(h >> 8);
  return b;
}

Bytes webp_claiming_16384() {
  Bytes b = write_webp_lossless(pattern(2, 2, 3));
  // VP8L: signature byte, then 14 bits width - 1, 14 bits height - 1.
  const std::uint32_t bits = 16383u | (16383u << 14);
  for (int k = 0; k < 4; ++k) b[21 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  return b;
}

Bytes bmp_claiming(std::int32_t w, std::int32_t h) {
  Bytes b = write_bmp24(pattern(2, 2, 3));
  for (int k = 0; k < 4; ++k) {
    b[18 + k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * k));
    b[22 + k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(h) >> (8 * k));
  }
  return b;
}

Bytes tiff_claiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = write_tiff(pattern(2, 2, 3));
  // Rewrite the width and length entries of the first directory in place.
  const std::uint32_t ifd = b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24;
  const std::uint16_t n = static_cast<std::uint16_t>(b[ifd] | b[ifd + 1] << 8);
  for (std::uint32_t e = ifd + 2; e < ifd + 2 + n * 12u; e += 12) {
    const std::uint16_t tag = static_cast<std::uint16_t>(b[e] | b[e + 1] << 8);
    if (tag != 256 && tag != 257) continue;
    const std::uint32_t v = tag == 256 ? w : h;
    b[e + 2] = 4;  // LONG
    b[e + 3] = 0;
    for (int k = 0; k < 4; ++k) b[e + 8 + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  return b;
}

// A grey TIFF written by hand, one strip at the end: the directory's entries as given (tag,
// LONG value), with the strip's offset and length added.
Bytes tiff_by_hand(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& tags, const Bytes& strip) {
  auto entries = tags;
  entries.insert(entries.end(), {{258, 8}, {259, 1}, {262, 1}, {277, 1}, {273, 0}, {279, strip.size()}});
  std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
  const std::uint32_t strip_at = static_cast<std::uint32_t>(8 + 2 + entries.size() * 12 + 4);
  Bytes b{'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto le = [&](std::uint32_t v, int n) {
    for (int k = 0; k < n; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  le(static_cast<std::uint32_t>(entries.size()), 2);
  for (auto [tag, value] : entries) le(tag, 2), le(4, 2), le(1, 4), le(tag == 273 ? strip_at : value, 4);
  le(0, 4);
  b.insert(b.end(), strip.begin(), strip.end());
  return b;
}

// What the header reading says a file holds is what its decoder makes of it, so the memory
// set aside before decoding is the memory the decoding takes.
TEST(PeekSize, ReadsATagNamedTwiceAsTheDecoderDoes) {
  // The first width and length count; the second pair, 2 x 2, would make a huge picture cheap.
  const Bytes small = tiff_by_hand({{256, 6}, {256, 2}, {257, 4}, {257, 2}, {278, 4}}, Bytes(24, 200));
  auto img = decode_image(small);
  ASSERT_TRUE(img) << img.error().message;
  EXPECT_EQ(peek_size(small), (ImageSize{img->width, img->height}));
  EXPECT_EQ(img->width, 6u);
  // 11000 x 11000 in a few bytes: estimated as what decoding it would hold.
  const Bytes huge = tiff_by_hand({{256, 11000}, {256, 2}, {257, 11000}, {257, 2}, {278, 11000}}, Bytes(4, 0));
  EXPECT_EQ(peek_size(huge), (ImageSize{11000, 11000}));
  EXPECT_EQ(estimate_decode_bytes(huge), 11000ull * 11000 * 4 * 2);
}

struct ErrorCase {
  const char* name;
  std::function<Bytes()> file;
  const char* message;
};

const ErrorCase error_cases[] = {
    {"empty", [] { return Bytes{}; }, "Unsupported image format"},
    {"text", [] { return Bytes{'h', 'e', 'l', 'l', 'o'}; }, "Unsupported image format"},
    {"png_too_large", [] { return png_claiming(20000, 20000); }, "Image of 20000x20000 pixels needs more than 512 MiB to decode"},
    {"jpeg_too_large", [] { return jpeg_claiming(60000, 60000); }, "Image of 60000x60000 pixels needs more than 512 MiB to decode"},
    // 12000 x 12000 RGB pixels fit (432 MB), the coefficients of a progressive file on top do not.
    {"jpeg_progressive_too_large", [] { return jpeg_claiming(12000, 12000, true); },
     "Image of 12000x12000 pixels needs more than 512 MiB to decode"},
    {"gif_too_large", [] { return gif_claiming(65535, 65535); }, "Image of 65535x65535 pixels needs more than 512 MiB to decode"},
    {"webp_too_large", [] { return webp_claiming_16384(); }, "Image of 16384x16384 pixels needs more than 512 MiB to decode"},
    {"bmp_too_large", [] { return bmp_claiming(30000, -30000); }, "Image of 30000x30000 pixels needs more than 512 MiB to decode"},
    {"tiff_too_large", [] { return tiff_claiming(100000, 100000); }, "Image of 100000x100000 pixels needs more than 512 MiB to decode"},
    // Sizes within the memory limit that the few bytes after the header cannot fill.
    {"png_declaring_more_than_its_data_holds", [] { return png_claiming(10000, 10000); },
     "Invalid PNG data: the file is damaged (0 bytes of image data cannot hold 10000x10000 pixels)"},
    {"gif_declaring_more_than_its_data_holds",
     [] {
       // Header, screen and a two-colour table, one frame of the screen's size, two bytes of codes.
       return Bytes{'G', 'I', 'F', '8', '9', 'a', 0xF8, 0x2A, 0xF8, 0x2A, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                    0x2C, 0, 0, 0, 0, 0xF8, 0x2A, 0xF8, 0x2A, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
     },
     "Invalid GIF data: 11000x11000 pixels cannot be held in 35 bytes"},
    {"png_truncated", [] { return Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }, "Invalid PNG data: end of stream"},
    {"bmp_truncated", [] { Bytes b = write_bmp24(pattern(4, 4, 3)); b.resize(b.size() - 10); return b; },
     "Invalid BMP data: truncated pixel data"},
    {"gif_cut_after_header", [] { Bytes b = write_gif(pattern(4, 4, 3)); b.resize(13); return b; }, "Invalid GIF data: No screen descriptor detected"},
    {"jpeg_header_only", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 2}; }, "Invalid JPEG data: empty size"},
    // The strip is shorter than its rows: refused before a row was read, in words of the file.
    {"tiff_strip_cut_short", [] { return tiff_by_hand({{256, 6}, {257, 4}, {278, 4}}, Bytes(10, 200)); },
     "Invalid TIFF data: the image data is damaged or cut short"},
    // Bad RLE data: runs and moves that leave the picture are damage, not pixels to drop.
    {"bmp_rle8_run_past_row", [] { return bmp_file(cat(info40(4, 2, 8, 1, 3), red_blue_green_palette), {5, 1, 0, 0, 4, 1, 0, 1}); },
     "Invalid BMP data: an RLE run goes past the end of its row"},
    {"bmp_rle8_literal_past_row",
     [] { return bmp_file(cat(info40(4, 1, 8, 1, 3), red_blue_green_palette), {2, 1, 0, 3, 0, 1, 0, 0, 0, 1}); },
     "Invalid BMP data: an RLE run goes past the end of its row"},
    {"bmp_rle4_run_past_row", [] { return bmp_file(cat(info40(4, 1, 4, 2, 3), red_blue_green_palette), {6, 0x12, 0, 1}); },
     "Invalid BMP data: an RLE run goes past the end of its row"},
    {"bmp_rle8_move_past_right", [] { return bmp_file(cat(info40(4, 2, 8, 1, 3), red_blue_green_palette), {0, 2, 5, 0, 0, 1}); },
     "Invalid BMP data: an RLE move leaves the picture"},
    {"bmp_rle8_move_past_top", [] { return bmp_file(cat(info40(4, 2, 8, 1, 3), red_blue_green_palette), {0, 2, 0, 3, 1, 1, 0, 1}); },
     "Invalid BMP data: an RLE move leaves the picture"},
};

class DecodeError : public testing::TestWithParam<ErrorCase> {};

TEST_P(DecodeError, GivesItsReason) {
  auto img = decode_image(GetParam().file());
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeError, testing::ValuesIn(error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngInfo, ReportsColourTypeAndDepth) {
  auto info = read_png_info(*encode_png(rgba));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 5u);
  EXPECT_EQ(info->height, 3u);
  EXPECT_EQ(info->color_type, 6);
  EXPECT_EQ(info->bit_depth, 8);
  EXPECT_EQ(read_png_info(*encode_png(rgb))->color_type, 2);
}

TEST(Convert, SpreadsGreyAndDropsOrAddsAlpha) {
  const Image ga{2, 1, 2, {10, 0, 200, 128}};
  EXPECT_EQ(to_rgb(ga).pixels, (std::vector<std::uint8_t>{10, 10, 10, 200, 200, 200}));
  EXPECT_EQ(to_rgba(ga).pixels, (std::vector<std::uint8_t>{10, 10, 10, 0, 200, 200, 200, 128}));
  const Image rgba1{1, 1, 4, {1, 2, 3, 0}};
  EXPECT_EQ(to_rgb(rgba1).pixels, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(to_rgba(Image{1, 1, 3, {1, 2, 3}}).pixels, (std::vector<std::uint8_t>{1, 2, 3, 255}));
}


}  // namespace
}  // namespace pagemint::image

namespace pagemint::image {
namespace {

using namespace testing_fixtures;

// A JPEG much larger than its target is decoded at the smallest reduced scale that still
// leaves the resampler at least twice the target; one near its target is decoded whole.
TEST(DecodeForTarget, PicksTheSmallestScaleAtLeastTwiceTheTarget) {
  const Bytes jpeg = write_jpeg(pattern(1600, 1200, 3), 90);
  struct Case {
    std::uint32_t target_w, target_h, want_w, want_h;
  };
  for (const Case& c : {Case{100, 75, 200, 150}, Case{190, 140, 400, 300}, Case{300, 225, 600, 450},
                        Case{400, 300, 800, 600},
                        Case{401, 300, 1600, 1200}, Case{1600, 1200, 1600, 1200}, Case{0, 0, 1600, 1200}}) {
    SCOPED_TRACE(std::to_string(c.target_w) + "x" + std::to_string(c.target_h));
    auto img = decode_image_for_target(jpeg, c.target_w, c.target_h);
    ASSERT_TRUE(img) << img.error().message;
    EXPECT_EQ(img->width, c.want_w);
    EXPECT_EQ(img->height, c.want_h);
    EXPECT_EQ(img->channels, 3);
  }
  EXPECT_EQ(peek_size(jpeg), (ImageSize{1600, 1200}));
  // Other formats are reduced by a whole factor to at least four times the target, transparency
  // kept; the refusals are decode_image's.
  double scale = 0;
  auto other = decode_image_for_target(write_ico_png(pattern(64, 48, 4)), 8, 6, &scale);
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(other->width, 32u);
  EXPECT_EQ(other->height, 24u);
  EXPECT_EQ(other->channels, 4);
  EXPECT_EQ(scale, 0.5);
  auto near = decode_image_for_target(write_ico_png(pattern(64, 48, 4)), 17, 6);
  ASSERT_TRUE(near) << near.error().message;
  EXPECT_EQ(near->width, 64u);
  // A PNG by the largest whole factor that keeps four times the target on both axes, its last
  // blocks cut short (160 / 3 = 53.3: 54 columns).
  const Bytes png = *encode_png(pattern(160, 120, 3));
  for (const Case& c : {Case{10, 10, 54, 40}, Case{20, 15, 80, 60}, Case{21, 15, 160, 120}, Case{10, 31, 160, 120}}) {
    SCOPED_TRACE("png " + std::to_string(c.target_w) + "x" + std::to_string(c.target_h));
    auto img = decode_image_for_target(png, c.target_w, c.target_h, &scale);
    ASSERT_TRUE(img) << img.error().message;
    EXPECT_EQ(img->width, c.want_w);
    EXPECT_EQ(img->height, c.want_h);
    EXPECT_DOUBLE_EQ(scale, c.want_w == 54 ? 1.0 / 3 : c.want_w == 80 ? 0.5 : 1.0);
  }
  // A JPEG's scale is the decoder's, whose sides are rounded up.
  auto scaled = decode_image_for_target(write_jpeg(pattern(1601, 1203, 3), 90), 100, 75, &scale);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->width, 201u);
  EXPECT_EQ(scale, 1.0 / 8);
  EXPECT_FALSE(decode_image_for_target(Bytes{0xFF, 0xD8, 0xFF, 0x00}, 10, 10));
  EXPECT_EQ(decode_image_for_target(Bytes{1, 2, 3}, 10, 10).error().message, "Unsupported image format");
}

// Resampled from the reduced decode, the picture matches one resampled from every pixel.
TEST(DecodeForTarget, ResampledResultMatchesTheFullDecode) {
  // A smooth picture, as photos are.
  Image photo{1600, 1200, 3, {}};
  for (std::uint32_t y = 0; y < 1200; ++y)
    for (std::uint32_t x = 0; x < 1600; ++x)
      photo.pixels.insert(photo.pixels.end(), {static_cast<std::uint8_t>(x * 255 / 1600),
                                               static_cast<std::uint8_t>(128 + 100 * std::sin(x / 90.0 + y / 70.0)),
                                               static_cast<std::uint8_t>(y * 255 / 1200)});
  const Bytes jpeg = write_jpeg(photo, 90);
  auto full = decode_image(jpeg);
  auto reduced = decode_image_for_target(jpeg, 150, 112);
  ASSERT_TRUE(full && reduced);
  auto a = resize_lanczos3(*full, 150, 112);
  auto b = resize_lanczos3(*reduced, 150, 112);
  ASSERT_TRUE(a && b);
  double total = 0;
  for (std::size_t i = 0; i < a->pixels.size(); ++i) total += std::abs(int(a->pixels[i]) - int(b->pixels[i]));
  EXPECT_LT(total / static_cast<double>(a->pixels.size()), 3.0);
}

}  // namespace
}  // namespace pagemint::image
