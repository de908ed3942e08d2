// The writer itself: numbers, encodings, buffered saving and its failures, the page and layer.

#include "pdf/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>

#include "pdf/generator.hpp"
#include "support.hpp"

namespace pagemint::pdf {
namespace {

// Each case pairs an input with its expected text, or with nullopt where the value must be
// refused. -1e-9 rounds to zero and prints as "0", not a signed zero. 2.8346456 keeps six decimals
// and rounds up to 2.834646. 1e19 + 0.5 prints without the half because doubles near 1e19 are 2048
// apart, so the sum is exactly 1e19.
TEST(Writer, NumbersAreFixedNotationAndNeverNonFinite) {
  struct Case {
    double value;
    std::optional<std::string> text;
  };
  for (const auto& [value, text] : std::initializer_list<Case>{
           {0.5, "0.5"}, {12, "12"}, {-3.25, "-3.25"}, {-1e-9, "0"}, {1e20, "100000000000000000000.0"},
           // Whole numbers from 2^31 on are reals: as integers they would overflow a reader.
           {2147483647, "2147483647"}, {2147483648.0, "2147483648.0"}, {-2147483648.0, "-2147483648.0"},
           {-2.5e12, "-2500000000000.0"}, {1e19 + 0.5, "10000000000000000000.0"},
           {2.8346456, "2.834646"}, {INFINITY, std::nullopt}, {NAN, std::nullopt}, {1e39, std::nullopt}}) {
    EXPECT_EQ(format_number(value), text) << value;
  }
}

TEST(Writer, WinAnsiKeepsWhatItCanHold) {
  // The expected text is split into two literals so that the escape \x80 does not take the
  // following 5 as another hex digit.
  EXPECT_EQ(encode_win_ansi("Café €5 – “ok”"), "Caf\xE9 \x80"
                                                "5 \x96 \x93ok\x94");
  // Characters with no single-byte equivalent are dropped, so only the comma and the space
  // survive.
  EXPECT_EQ(encode_win_ansi("Привет, 日本"), ", ");
  EXPECT_EQ(encode_win_ansi("a\xFF\xC3"), "a");  // invalid UTF-8 is dropped
  EXPECT_EQ(encode_win_ansi("tab\there"), "tabhere");
}

// Fails every write after `allowed` bytes have been taken.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::size_t allowed) : allowed_(allowed) {}
  Result<void> write(std::span<const std::uint8_t> bytes) override {
    // The check uses the running total, so with allowed 0 every non-empty write fails, while
    // SIZE_MAX lets the sink simply record sizes. A refused write changes neither taken nor
    // writes.
    if (taken + bytes.size() > allowed_) return fail(std::string("No space left on device"));
    taken += bytes.size();
    writes.push_back(bytes.size());
    return {};
  }
  std::size_t taken = 0;
  std::vector<std::size_t> writes;

 private:
  std::size_t allowed_;
};

// A byte that begins no valid sequence is lost, and decoding resumes at the next byte, so the "("
// after a broken lead is still read. The embedded NUL must stay a character, not end the input.
TEST(Writer, BrokenUtf8LosesOnlyTheBytesThatBeganNoCharacter) {
  const struct {
    std::string_view utf8;
    std::u32string cps;
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
      {"\xC0\xAFx", U"x"},             // overlong slash
      {"\xED\xA0\x80y", U"y"},         // a surrogate
      {"\xF4\x90\x80\x80z", U"z"},     // past U+10FFFF
      {"\xE2\x82", U""},               // cut short at the end
      {"\xE2(\xA9", U"("},             // a lead without its continuation
      {std::string_view("n\0m", 3), std::u32string(U"n\0m", 3)},
  };
  for (const auto& c : cases) {
    const auto got = decode_utf8(c.utf8);
    EXPECT_EQ(std::u32string(got.begin(), got.end()), c.cps) << ::testing::PrintToString(std::string(c.utf8));
  }
}

// Both writers get identical pieces: the first shows the bytes arrive intact and in order, the
// second shows how they are grouped.
TEST(BufferedWriter, HandsOnLargePiecesAndKeepsTheOrder) {
  VectorSink inner;
  FailingSink counting(SIZE_MAX);
  std::vector<std::uint8_t> expected;
  {
    BufferedWriter a(inner);
    BufferedWriter b(counting);
    for (std::size_t n : {100u, 5000u, 4000u, 20000u, 3u, 8192u, 1u}) {
      std::vector<std::uint8_t> piece(n, static_cast<std::uint8_t>(n));
      expected.insert(expected.end(), piece.begin(), piece.end());
      ASSERT_TRUE(a.write(piece));
      ASSERT_TRUE(b.write(piece));
    }
    ASSERT_TRUE(a.finish());
    ASSERT_TRUE(b.finish());
  }
  EXPECT_EQ(inner.bytes(), expected);
  // With an 8 KiB buffer, 100 and 5000 are held together and handed on as 5100 when the 4000 would
  // overflow. The 20000 is larger than the buffer and goes alone. The 3 leaves before the 8192
  // because both would not fit. The last 1 leaves at finish.
  EXPECT_EQ(counting.writes, (std::vector<std::size_t>{5100, 4000, 20000, 3, 8192, 1}));
}

TEST(Saving, FailuresOfTheSinkBecomeTheSaveOrFlushMessage) {
  // A small page stays in the 8 KiB buffer until the end: only the flush meets the full disk.
  Document small("Template", 210, 297, "Layer 1");
  FailingSink full(0);
  BufferedWriter buffered(full);
  // save succeeds because nothing has reached the sink yet, so the error only surfaces from
  // finish.
  ASSERT_TRUE(small.save(buffered));
  auto flushed = buffered.finish();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(format_flush_error(flushed.error()).message, "Failed to flush PDF: No space left on device");

  // A page with a picture larger than the buffer meets it while saving.
  Document large("Template", 210, 297, "Layer 1");
  // 200 × 200 × 3 = 120000 colour bytes, far beyond the buffer; the fixed seed 7 gives the same
  // bytes on every run.
  std::vector<std::uint8_t> noise(200 * 200 * 3);
  std::mt19937 random(7);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  ASSERT_TRUE(large.add_image({200, 200, noise, std::nullopt}, {}));
  FailingSink small_disk(1000);
  BufferedWriter buffered_large(small_disk);
  auto saved = large.save(buffered_large);
  ASSERT_FALSE(saved);
  EXPECT_EQ(format_save_error(saved.error()).message, "Failed to save PDF: No space left on device");
}

TEST(Saving, OnePageOneLayerAndTheTitle) {
  Document doc("Template", 210, 297, "Layer 1");
  doc.set_outline_color(0, 0, 0);
  doc.add_line({20, 20}, {190, 20});
  testing::VectorSinkProbe probe(doc);
  // Millimetres become points at 72 per 25.4 mm: 210 × 72 / 25.4 = 595.27566 and 297 × 72 / 25.4 =
  // 841.889862.
  EXPECT_TRUE(std::regex_search(probe.text, std::regex(R"(/MediaBox \[\s*0\s+0\s+595.27566\s+841.889862\s*\])")))
      << probe.text;
  EXPECT_NE(probe.text.find("/Title (Template)"), std::string::npos);
  EXPECT_NE(probe.text.find("/Type /OCG"), std::string::npos);
  EXPECT_NE(probe.text.find("/Name (Layer 1)"), std::string::npos);
  // 20 mm and 190 mm become 56.69292 and 538.58274 points, and the stroke sits between BDC and EMC
  // so it belongs to the layer. The y value stays 56.69292, so the point is converted without
  // flipping the axis.
  EXPECT_NE(probe.text.find("/OC /OC0 BDC\n0 0 0 RG\n56.69292 56.69292 m\n538.58274 56.69292 l\nS\nEMC"),
            std::string::npos)
      << probe.text;
  EXPECT_EQ(testing::judge_pdf(probe.bytes), "");
}

TEST(Saving, FontsAreEmbeddedOnceAndImagesCarryTheirMask) {
  Document doc("Template", 210, 297, "Layer 1");
  auto bytes = testing::read_file(testing::system_test_font());
  auto first = doc.add_embedded_font(bytes);
  auto second = doc.add_embedded_font(bytes);
  ASSERT_TRUE(first && second);
  // Adding the same font bytes twice must give the same handle, which the single /FontFile2 below
  // confirms.
  EXPECT_EQ(*first, *second);
  auto helvetica = doc.add_standard_font(StandardFont::helvetica);
  EXPECT_EQ(*helvetica, *doc.add_standard_font(StandardFont::helvetica));
  doc.use_text("Hello", 12, 20, 20, *first);
  doc.use_text("Hello", 12, 20, 30, *helvetica);
  // Four pixels need 4 × 3 = 12 colour bytes and one alpha byte each.
  std::vector<std::uint8_t> rgb(4 * 3, 200), alpha = {0, 85, 170, 255};
  ASSERT_TRUE(doc.add_image({2, 2, rgb, std::span<const std::uint8_t>(alpha)}, {10, 10, 1, 1, 96}));
  testing::VectorSinkProbe probe(doc);
  EXPECT_EQ(testing::judge_pdf(probe.bytes), "");
  std::string text = probe.text;
  auto count = [&](const std::string& pattern) {
    std::regex re(pattern);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
  };
  EXPECT_EQ(count("/FontFile2"), 1);
  EXPECT_EQ(count("/Subtype /Type0"), 1);
  // Only the picture has a mask, so there is one /SMask, and that mask is the sole /DeviceGray
  // object.
  EXPECT_EQ(count("/SMask"), 1);
  EXPECT_EQ(count("/ColorSpace /DeviceGray"), 1);
  // Four glyphs and the notdef of a 700 KB font: the subset keeps the document small.
  EXPECT_LT(probe.bytes.size(), 40'000u);
}

TEST(Writer, RefusesPicturesThatDoNotMatchTheirSize) {
  Document doc("Template", 210, 297, "Layer 1");
  // A 2 × 2 picture needs 12 colour bytes and 4 mask bytes, so 11 and 3 are each one short.
  std::vector<std::uint8_t> rgb(11);
  std::vector<std::uint8_t> alpha(3);
  struct Case {
    RgbPixels pixels;
    const char* message;
  };
  for (const auto& [pixels, message] : std::initializer_list<Case>{
           {{0, 2, {}, std::nullopt}, "an image needs at least one pixel"},
           {{2, 2, rgb, std::nullopt}, "the image's colour data does not match its size"}}) {
    auto r = doc.add_image(pixels, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, message);
  }
  std::vector<std::uint8_t> good(12);
  // The colour data is right here, so only the mask length can be refused.
  auto r = doc.add_image({2, 2, good, std::span<const std::uint8_t>(alpha)}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the image's mask data does not match its size");
}

}  // namespace
}  // namespace pagemint::pdf
