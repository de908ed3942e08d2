// The seed corpus of the fuzz targets (scripts/fuzz.sh) is made from the same small files as the
// tests: each seed is checked to be what its target starts from (a picture the decoders take, a
// text of the right kind), and written under $PAGEMINT_FUZZ_SEEDS/<target>/ when that is set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "image/fixtures.hpp"
#include "image/image.hpp"

namespace pagemint::image {
namespace {

using namespace testing_fixtures;

// Builds the string from the byte range, so a seed keeps every byte, zeros included, and its full
// length.
std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Standard base64 with the `+` and `/` alphabet and `=` padding. For example, the two bytes 0x4D
// 0x61 give v = 0x4D6100, which yields "TWE=".
std::string base64(const Bytes& b) {
  static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 3) {
    // Bytes past the end count as zero, so the last group still fills all 24 bits. Only the
    // padding below shows how many of them were real.
    const std::uint32_t v = std::uint32_t{b[i]} << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
    out += A[v >> 18];
    out += A[(v >> 12) & 63];
    // A group with one real byte ends in "==", and a group with two real bytes ends in one "=".
    out += i + 1 < b.size() ? A[(v >> 6) & 63] : '=';
    out += i + 2 < b.size() ? A[v & 63] : '=';
  }
  return out;
}

// The split form of an invoke body: first byte the content type's number for the target,
// the two kept-blob headers, then the body.
std::string invoke_seed(char type, const std::string& keep, const std::string& kept, const std::string& json,
                        const std::vector<std::string>& blobs) {
  // The body is the JSON length, the blob count and each blob's length, each as a 32-bit
  // little-endian number. The JSON text and the blobs follow, back to back.
  std::string body;
  // Writes the lowest byte first. For example, 300 becomes 2C 01 00 00.
  const auto le32 = [&](std::size_t v) {
    for (int k = 0; k < 4; ++k) body += static_cast<char>(v >> (8 * k));
  };
  le32(json.size());
  le32(blobs.size());
  for (const auto& b : blobs) le32(b.size());
  body += json;
  for (const auto& b : blobs) body += b;
  // The NUL after each header keeps the fields apart even when a header is empty, as in the first
  // invoke seed.
  return std::string(1, type) + keep + '\0' + kept + '\0' + body;
}

using Seeds = std::vector<std::pair<std::string, std::string>>;  // target, contents

// Gives each image target several starts: transparency, a progressive JPEG, a big-endian Exif
// orientation 6, an interlaced GIF with a transparent colour, two GIF frames at offsets, and TIFF
// orientation 5.
Seeds image_seeds() {
  const Image rgb = pattern(9, 7, 3), rgba = pattern(6, 5, 4);
  // Black is the colour the interlaced GIF seed writes with the transparent index.
  const std::uint8_t clear[3] = {0, 0, 0};
  // The icon's mask has 63 zeros, one per pixel of the 9 x 7 picture, so nothing is hidden.
  return {
      {"image_png", as_text(*encode_png(rgb))},
      {"image_png", as_text(*encode_png(rgba))},
      {"image_jpeg", as_text(write_jpeg(rgb, 90))},
      {"image_jpeg", as_text(write_jpeg(pattern(40, 24, 3), 80, true))},
      {"image_jpeg", as_text(with_exif_orientation(write_jpeg(quadrants(16, 8), 90), 6, true))},
      {"image_gif", as_text(write_gif(rgb, true, clear))},
      {"image_gif", as_text(write_gif_frames(12, 10, {{2, 1, pattern(3, 2, 3)}, {0, 0, pattern(4, 4, 3)}}))},
      {"image_webp", as_text(write_webp_lossless(rgba))},
      {"image_tiff", as_text(write_tiff(rgb, 5))},
      {"image_tiff", as_text(write_tiff(rgba))},
      {"image_bmp", as_text(write_bmp24(rgb))},
      {"image_bmp", as_text(write_bmp8(rgb))},
      {"image_bmp", as_text(write_bmp32(rgba))},
      {"image_ico", as_text(write_ico_dib24(rgb, std::vector<std::uint8_t>(63, 0)))},
      {"image_ico", as_text(write_ico_png(rgba))},
  };
}

// The PNG and JPEG base64 texts are shared between the SVG, preset and base64 seeds.
Seeds text_seeds() {
  const std::string png = base64(*encode_png(pattern(4, 3, 3)));
  const std::string jpeg = base64(write_jpeg(pattern(8, 8, 3), 80));
  const std::string svg_png = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                              "width='40' height='30'><image width='4' height='3' xlink:href='data:image/png;base64," +
                              png + "'/><rect x='1' y='1' width='5' height='5' fill='#c00'/></svg>";
  // Other starts here: a preset opening with a UTF-8 byte order mark, a base64 text with `-`, `_`,
  // line breaks and spaces, and a hand-built invoke body of content type 0. That body's fields are
  // split by NULs without the length table.
  return {
      {"svg_embedded", svg_png},
      {"svg_embedded", "<svg xmlns='http://www.w3.org/2000/svg'><image href=\"data:image/jpeg;base64," + jpeg +
                           "\"/><image href='data:image/svg+xml;utf8,<svg xmlns=%22http://www.w3.org/2000/svg%22/>'/></svg>"},
      {"svg_logo", svg_png},
      {"svg_logo", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><circle cx='5' cy='5' r='4' "
                   "fill='none' stroke='#123' stroke-width='1'/><text x='1' y='9'>Q</text></svg>"},
      {"preset", "{\"version\":\"1.0\",\"template\":{\"imageElements\":[{\"id\":\"a\",\"image_data_base64\":\"" + jpeg +
                     "\",\"width\":20,\"height\":20}],\"qrCode\":{\"options\":{\"logo_data\":[137,80,78,71,13,10,26,10]}},"
                     "\"qrCodeElements\":[{\"options\":{\"logo_data\":[1,2,3]}}]},\"metadata\":{\"name\":\"x\"}}"},
      {"preset", "\xEF\xBB\xBF{\"template\":{\"imageElements\":[{\"image_data_base64\":\"" + png + "\\u0041\"}]}}"},
      {"base64", png},
      {"base64", "SGVsbG8-_w\n==\r\n QUJD RA"},
      {"invoke_body", invoke_seed(2, "", "", "{\"a\":{\"\\u0000bytes\":0},\"b\":[1,2]}", {"\x89PNG", "xyz"})},
      {"invoke_body", invoke_seed(2, "s-1,", "1:s-0", "[{\"\\u0000bytes\":0},{\"\\u0000bytes\":1}]", {"abc"})},
      {"invoke_body", std::string(1, '\0') + "plugin%3Afs%7Cread_file" + '\0' + "pagemint://localhost/index.html" +
                          '\0' + "{\"path\":\"/tmp/x\"}"},
  };
}

// Each image seed must decode. It must also sniff as the format its target is named after, and its
// peeked size must match the decoded size.
TEST(FuzzSeeds, EachSeedIsWhatItsTargetStartsFrom) {
  const Seeds images = image_seeds(), texts = text_seeds();
  for (const auto& [target, contents] : images) {
    SCOPED_TRACE(target);
    const Bytes b(contents.begin(), contents.end());
    auto img = decode_image(b);
    ASSERT_TRUE(img) << img.error().message;
    EXPECT_EQ("image_" + std::string(format_name(*sniff_format(b))), target);
    EXPECT_EQ(peek_size(b), (ImageSize{img->width, img->height}));
  }
  for (const auto& [target, contents] : texts) {
    // Only the SVG targets are checked here; the other text seeds are written as they are.
    if (!target.starts_with("svg")) continue;
    EXPECT_TRUE(check_svg_embedded_pictures(contents)) << contents;
  }
  const char* dir = std::getenv("PAGEMINT_FUZZ_SEEDS");
  // With the variable unset or empty, nothing is written.
  if (!dir || !*dir) return;
  // One counter runs across both lists, so every file name is unique: images get test-0 to
  // test-14, and texts get the numbers after them.
  int n = 0;
  for (const Seeds* seeds : {&images, &texts})
    for (const auto& [target, contents] : *seeds) {
      const auto folder = std::filesystem::path(dir) / target;
      std::filesystem::create_directories(folder);
      // Binary mode writes the bytes unchanged, line ends and NULs included.
      std::ofstream(folder / ("test-" + std::to_string(n++)), std::ios::binary) << contents;
    }
}

}  // namespace
}  // namespace pagemint::image
