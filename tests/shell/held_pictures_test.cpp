// Photos that stay in the shell while the page opens a design from their previews: what the page
// gets first, what it takes later, and who may take it.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "context/app_context.hpp"
#include "json/writer.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/services/held_pictures.hpp"
#include "shell/services/internal.hpp"

namespace pagemint::shell::services {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the view's characters into a byte vector, one byte each.
Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A noisy JPEG, large enough for a preview, with an Exif segment in front.
Bytes photo(int w, int h, unsigned seed) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  std::mt19937 rng(seed);
  // Each pixel channel is a ramp across the columns plus up to 63 of noise, so the JPEG stays
  // large. For w = 64 and i = 30 the column is 10, giving 10 * 255 / 64 = 39 plus noise; sums past
  // 255 wrap in the cast.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i / 3 % w) * 255 / w + rng() % 64);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Quality 95 with 4:2:0 subsampling and no flags.
  EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 95, 0), 0);
  // Keeps only the image's first two bytes (its start marker), splices the 18-byte Exif segment
  // after them, then the rest, so a head parser must step over a segment before the image's own.
  Bytes jpeg(out, out + 2);
  const Bytes exif = bytes_of(std::string("\xFF\xE1\x00\x10""Exif\0\0II*\0\x08\0\0\0", 18));
  jpeg.insert(jpeg.end(), exif.begin(), exif.end());
  jpeg.insert(jpeg.end(), out + 2, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// Scans from offset 2, past the start marker, for the first FF DA byte pair and returns the offset
// of that pair; 0 means none was found, which is also what the head cases expect when there is no
// head.
std::size_t first_scan(const Bytes& jpeg) {
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i;
  }
  return 0;
}

TEST(HeldPictures, TheHeadIsWhatTellsTypeAndSize) {
  const Bytes jpeg = photo(64, 48, 1);
  // The 33-byte literal is padded to 200 bytes with 7s, so the expected head (33) is shorter than
  // the data.
  Bytes png = bytes_of(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x08\0\0\0\x04\0\x08\x02\0\0\0\x12\x34\x56\x78", 33));
  png.resize(200, 7);
  Bytes filled = jpeg;  // fill bytes before a marker are allowed
  // Two FF fill bytes go right after the start marker; first_scan then lands two bytes later as
  // well.
  filled.insert(filled.begin() + 2, {0xFF, 0xFF});
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t head;
  } cases[] = {
      {"jpeg_up_to_its_first_scan", jpeg, first_scan(jpeg)},
      {"jpeg_with_fill_bytes", filled, first_scan(filled)},
      {"png_signature_and_header", png, 33},
      {"jpeg_without_a_scan", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(first_scan(jpeg))), 0},
      {"jpeg_with_a_broken_segment", bytes_of(std::string("\xFF\xD8\xFF\xE0\x00\x01xxxx", 10)), 0},
      {"png_without_its_header", bytes_of(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIDAT", 16) + std::string(40, 'x')), 0},
      {"gif", bytes_of("GIF89a" + std::string(100, '\0')), 0},
  };
  // A head size of 0 means none was found: a JPEG cut before its scan, a segment whose length
  // breaks the data, a PNG whose first chunk is not the expected header, or another format.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(picture_head_size(c.bytes), c.head);
  }
  // Guards the first case: without a scan in the photo it would compare 0 with 0 and prove
  // nothing.
  EXPECT_GT(first_scan(jpeg), 0u);
}

TEST(HeldPictures, TicketsAreForTheirOwnFileOnceAndTheStoreStaysBounded) {
  // A bound of 1000 bytes, counting the photos' bytes: a and b bring 400 + 300 + 200 = 900.
  HeldPictures store(1000);
  const std::string a = HeldPictures::new_ticket(), b = HeldPictures::new_ticket(), c = HeldPictures::new_ticket();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  store.hold(a, "/x/a.json", {{0, Bytes(400, 1)}});
  store.hold(b, "/x/b.json", {{2, Bytes(300, 2)}, {5, Bytes(200, 3)}});
  EXPECT_EQ(store.bytes_held(), 900u);
  EXPECT_FALSE(store.take(a, "/x/b.json"));  // another file's ticket
  // Flips the first character between '0' and '1', so this ticket differs from a in exactly one
  // place and must not match.
  EXPECT_FALSE(store.take((a[0] == '0' ? "1" : "0") + a.substr(1), "/x/a.json"));  // a ticket one letter off
  // Room for c drops the oldest file's photos.
  store.hold(c, "/x/c.json", {{1, Bytes(450, 4)}});
  EXPECT_EQ(store.bytes_held(), 950u);
  EXPECT_FALSE(store.take(a, "/x/a.json"));
  auto taken = store.take(b, "/x/b.json");
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->size(), 2u);
  // Photos come back in the order held, each with the blob index it was held under.
  EXPECT_EQ((*taken)[1].blob, 5u);
  EXPECT_EQ((*taken)[1].bytes, Bytes(200, 3));
  EXPECT_FALSE(store.take(b, "/x/b.json"));  // once only
  // clear empties the store and forgets every ticket.
  store.clear();
  EXPECT_EQ(store.bytes_held(), 0u);
  EXPECT_FALSE(store.take(c, "/x/c.json"));
}

// Reads four bytes at `at` as little-endian, shifting in from the highest byte down: bytes 01 00
// 00 00 give 1.
std::uint32_t le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
  return v;
}

// The blobs of a split body (after the raw-answer mark), and where the blobs end.
std::vector<std::string> blobs_of(const std::string& body, std::size_t& end) {
  // The body is one mark byte, the JSON length at 1, the blob count at 5, count blob lengths from
  // 9, then JSON and blobs. With count 3 and JSON 100 bytes the blobs start at 1 + 8 + 12 + 100 =
  // 121; `end` gets the offset after the last blob, where any trailer starts.
  const std::uint32_t json = le32(body, 1), count = le32(body, 5);
  std::size_t at = 1 + 8 + 4 * std::size_t{count} + json;
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = le32(body, 9 + 4 * std::size_t{i});
    out.push_back(body.substr(at, n));
    at += n;
  }
  end = at;
  return out;
}

// A design file in a folder of its own that the file service may read; removed at the end.
struct PresetFolder {
  // A random folder name per fixture, so tests that run at once don't share a folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pagemint-held-" + random_hex(6));
  std::string path = (dir / "design.json").string();
  decltype(context::build_app_context()) ctx;

  explicit PresetFolder(const std::string& design) : ctx(context::build_app_context()) {
    std::filesystem::create_directories(dir);
    std::ofstream(path) << design;
    EXPECT_TRUE(ctx);
    // Grants the context's file scope this folder; only after that may read_file reach the design.
    if (ctx) ctx->permissions.fs_scope->allow_directory(dir);
  }
  ~PresetFolder() { std::filesystem::remove_all(dir); }

  auto read(const std::string& options, const std::string& file = {}) const {
    // Builds the read_file arguments from the quoted path (the design file unless another is
    // given) and the options JSON text as given.
    auto args = Args::parse("plugin:fs|read_file", R"({"path":)" + json::string_text(file.empty() ? path : file) +
                                                       R"(,"options":)" + options + "}");
    EXPECT_TRUE(args);
    return run_fs(ctx->permissions, "read_file", *args, true);
  }
};

TEST(HeldPictures, APresetReadHoldsItsPreviewedPhotosForTheSecondRead) {
  const Bytes big = photo(2400, 1600, 5), small = photo(100, 80, 6);
  // Only a photo of at least PREVIEW_MIN_BYTES gets a preview; `small` stays under it and is sent
  // whole.
  ASSERT_GE(big.size(), PREVIEW_MIN_BYTES);
  const auto b64 = [](const Bytes& b) { return base64_text({reinterpret_cast<const char*>(b.data()), b.size()}); };
  const PresetFolder folder(R"({"version":"1.0","template":{"imageElements":[{"image_data_base64":")" + b64(big) +
                            R"("},{"image_data_base64":")" + b64(small) + R"("}]}})");
  ASSERT_TRUE(folder.ctx);
  const auto read = [&](const std::string& options) { return folder.read(options); };
  const std::string& path = folder.path;

  // Without `hold` the photo comes whole, as before.
  auto plain = read(R"({"preset":true})");
  ASSERT_TRUE(plain);
  std::size_t end = 0;
  auto blobs = blobs_of(*plain, end);
  ASSERT_EQ(blobs.size(), 3u);
  EXPECT_EQ(blobs[0], std::string(big.begin(), big.end()));
  // With nothing held, the body ends where the blobs end: no trailer follows.
  EXPECT_EQ(end, plain->size());

  auto first = read(R"({"preset":true,"hold":true})");
  ASSERT_TRUE(first);
  blobs = blobs_of(*first, end);
  ASSERT_EQ(blobs.size(), 3u);
  // The held read sends only the big photo's head, up to its first scan.
  EXPECT_EQ(blobs[0], std::string(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(first_scan(big))));
  EXPECT_FALSE(blobs[1].empty());                               // its preview
  EXPECT_EQ(blobs[2], std::string(small.begin(), small.end()));  // too small for one: whole
  // The trailer after the blobs: 1 photo held, under blob index 0, with the whole photo's size,
  // then a 32-byte ticket that runs to the end of the body.
  ASSERT_EQ(le32(*first, end), 1u);
  EXPECT_EQ(le32(*first, end + 4), 0u);
  EXPECT_EQ(le32(*first, end + 8), big.size());
  ASSERT_EQ(le32(*first, end + 12), 32u);
  const std::string ticket = first->substr(end + 16);
  ASSERT_EQ(ticket.size(), 32u);

  // Another file, or an option that makes no sense, gets nothing.
  const std::string other_path = (folder.dir / "other.json").string();
  // The right ticket on another file fails with the gone text naming that file; `held` without
  // `preset` is refused as well.
  auto other = folder.read(R"({"preset":true,"held":")" + ticket + R"("})", other_path);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, pictures_gone_text(other_path));
  EXPECT_FALSE(read(R"({"held":")" + ticket + R"("})"));

  auto second = read(R"({"preset":true,"held":")" + ticket + R"("})");
  ASSERT_TRUE(second);
  blobs = blobs_of(*second, end);
  // The second read carries no JSON (length 0) and one blob, the whole photo.
  EXPECT_EQ(le32(*second, 1), 0u);
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0], std::string(big.begin(), big.end()));
  EXPECT_EQ(end, second->size());
  // A ticket works once; the next read finds the photos gone.
  auto again = read(R"({"preset":true,"held":")" + ticket + R"("})");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, pictures_gone_text(path));
}

TEST(HeldPictures, TheCanvasScaleSizesThePreviewsOfAPresetRead) {
  const Bytes big = photo(2400, 1600, 5);
  const PresetFolder folder(R"({"version":"1.0","template":{"imageElements":[{"image_data_base64":")" +
                            base64_text({reinterpret_cast<const char*>(big.data()), big.size()}) + R"(","width":40}]}})");
  ASSERT_TRUE(folder.ctx);
  const auto read = [&](const std::string& options) { return folder.read(options); };
  // 40 mm at 2 px/mm: 80 px wide, a preview of 128 px.
  std::size_t end = 0;
  auto placed = read(R"({"preset":true,"hold":true,"pxPerMm":2})");
  ASSERT_TRUE(placed);
  // Blob 1 is the big photo's preview, after its head in blob 0.
  const auto preview = blobs_of(*placed, end).at(1);
  auto unplaced = read(R"({"preset":true,"hold":true})");
  ASSERT_TRUE(unplaced);
  // The preview sized by the canvas is over ten times smaller than the one made without pxPerMm.
  EXPECT_LT(preview.size() * 10, blobs_of(*unplaced, end).at(1).size());
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  // Reads only the JPEG header to get the preview's size; the 2400 × 1600 photo scaled to 128 wide
  // gives 128 * 1600 / 2400 = 85.3, so 85 high.
  ASSERT_EQ(tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(preview.data()), preview.size(), &w, &h, &subsamp,
                                &colorspace), 0);
  tjDestroy(tj);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 85);

  // pxPerMm must be a JSON number, and it is accepted only together with `preset`.
  auto text = read(R"({"preset":true,"pxPerMm":"2"})");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "invalid args `pxPerMm` for command `plugin:fs|read_file`: expected a number, found string \"2\"");
  auto plain = read(R"({"pxPerMm":2})");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "invalid args `pxPerMm` for command `plugin:fs|read_file`: only a preset is read so");
}

}  // namespace
}  // namespace pagemint::shell::services
