// A preset file split into its small JSON text and the bytes of its pictures and logos: what is
// taken out, what is left for the page to judge, and which files come back whole.

#include <cctype>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "image/image.hpp"
#include "json/value.hpp"
#include "runtime/runtime.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/services/preset_file.hpp"

namespace pagemint::shell::services {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The placeholder of blob i as the text holds it.
std::string ref(int i) { return "{\"\\u0000bytes\":" + std::to_string(i) + "}"; }

std::string with_template(const std::string& inner) { return R"({"version":"1.0","template":{)" + inner + "}}"; }

TEST(PresetFile, TakesOutPicturesAndLogosWhereTheDesignHoldsThem) {
  struct Case {
    const char* name;
    std::string file;
    std::string json;
    std::vector<Bytes> blobs;
  };
  const Case cases[] = {
      // "/9j/" is the start of a JPEG: FF D8 FF.
      {"picture", with_template(R"("imageElements":[{"image_data_base64":"/9j/AQID","width":40}])"),
       with_template(R"("imageElements":[{"image_data_base64":)" + ref(0) + R"(,"width":40}])"), {{0xFF, 0xD8, 0xFF, 1, 2, 3}}},
      {"picture_with_blanks_and_no_padding", with_template(R"("imageElements":[{"image_data_base64":"/9j/ AQ I D/w"}])"),
       with_template(R"("imageElements":[{"image_data_base64":)" + ref(0) + "}]"), {{0xFF, 0xD8, 0xFF, 1, 2, 3, 255}}},
      {"logo_of_each_element", with_template(R"("qrCodeElements":[{"options":{"logo_data":[0, 17,255 ]}},{"options":{"logo_data":[9]}}])"),
       with_template(R"("qrCodeElements":[{"options":{"logo_data":)" + ref(0) + R"(}},{"options":{"logo_data":)" + ref(1) + "}}]"),
       {{0, 17, 255}, {9}}},
      {"older_single_qr_code", with_template(R"("qrCode":{"options":{"logo_data":[1,2]}})"),
       with_template(R"("qrCode":{"options":{"logo_data":)" + ref(0) + "}}"), {{1, 2}}},
      // Both are taken; the page's parse keeps the last, as it would have in the file.
      {"repeated_names", with_template(R"("imageElements":[{"image_data_base64":"/9j/AQ==","image_data_base64":"/9j/Ag=="}])"),
       with_template(R"("imageElements":[{"image_data_base64":)" + ref(0) + R"(,"image_data_base64":)" + ref(1) + "}]"),
       {{0xFF, 0xD8, 0xFF, 1}, {0xFF, 0xD8, 0xFF, 2}}},
      {"escaped_names", R"({"templat\u0065":{"imageElements":[{"image_data\u005fbase64":"/9j/AQ=="}]}})",
       R"({"templat\u0065":{"imageElements":[{"image_data\u005fbase64":)" + ref(0) + "}]}}", {{0xFF, 0xD8, 0xFF, 1}}},
      {"byte_order_mark_dropped", "\xEF\xBB\xBF" + with_template(R"("imageElements":[{"image_data_base64":"/9j/AQ=="}])"),
       with_template(R"("imageElements":[{"image_data_base64":)" + ref(0) + "}]"), {{0xFF, 0xD8, 0xFF, 1}}},
      // Bytes that no decoder knows as a picture go as none, which the page refuses as an empty
      // image: as a plain text (decoded beside the scan) and with blanks (decoded in it).
      {"no_picture", with_template(R"("imageElements":[{"image_data_base64":"AAAAAAAA"}],"qrCodeElements":[{"options":{"logo_data":[7]}}])"),
       with_template(R"("imageElements":[{"image_data_base64":)" + ref(0) + R"(}],"qrCodeElements":[{"options":{"logo_data":)" + ref(1) + "}}]"),
       {{}, {7}}},
      {"no_picture_with_blanks", with_template(R"("imageElements":[{"image_data_base64":"AQID AQID"},{"image_data_base64":"Qk0A"}])"),
       with_template(R"("imageElements":[{"image_data_base64":)" + ref(0) + R"(},{"image_data_base64":)" + ref(1) + "}]"),
       {{}, {'B', 'M', 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SplitPreset split = split_preset(c.file);
    EXPECT_FALSE(split.whole);
    EXPECT_EQ(split.json, c.json);
    EXPECT_EQ(split.blobs, c.blobs);
  }
}

// Photos are decoded on the runtime's blocking threads; once the runtime has stopped, the reader
// does them itself rather than wait for threads that never come. In a child process, as the
// stop is for good.
TEST(PresetFile, PhotosAreDecodedAfterTheRuntimeStopped) {
  const std::string file = with_template(R"("imageElements":[{"image_data_base64":"/9j/AQID"},{"image_data_base64":"/9j/Ag=="}])");
  const std::vector<Bytes> blobs = {{0xFF, 0xD8, 0xFF, 1, 2, 3}, {0xFF, 0xD8, 0xFF, 2}};
  EXPECT_EXIT(
      {
        runtime::start();
        runtime::shutdown();
        std::exit(split_preset(file).blobs == blobs ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Values the page must see as the file has them: its checks refuse them, or they are not bytes.
TEST(PresetFile, LeavesEverythingElseAsItIs) {
  const std::string cases[] = {
      // logo lists that are not plain byte literals
      with_template(R"("qrCodeElements":[{"options":{"logo_data":[1,256]}}])"),
      with_template(R"("qrCodeElements":[{"options":{"logo_data":[1,-1]}}])"),
      with_template(R"("qrCodeElements":[{"options":{"logo_data":[1,-0]}}])"),
      with_template(R"("qrCodeElements":[{"options":{"logo_data":[1.0,2]}}])"),
      with_template(R"("qrCodeElements":[{"options":{"logo_data":[1e2]}}])"),
      with_template(R"("qrCodeElements":[{"options":{"logo_data":[1,"2"]}}])"),
      with_template(R"("qrCodeElements":[{"options":{"logo_data":[[1],2]}}])"),
      with_template(R"("qrCodeElements":[{"options":{"logo_data":[1,null]}}])"),
      with_template(R"("qrCodeElements":[{"options":{"logo_data":[]}}])"),
      with_template(R"("qrCodeElements":[{"options":{"logo_data":"AQID"}}])"),
      with_template(R"("qrCodeElements":[{"options":{"logo_data":{"0":1}}}])"),
      // pictures the page's decoder judges itself
      with_template(R"("imageElements":[{"image_data_base64":""}])"),
      with_template(R"("imageElements":[{"image_data_base64":"   "}])"),
      with_template(R"("imageElements":[{"image_data_base64":"A"}])"),
      with_template(R"("imageElements":[{"image_data_base64":"AQ=A"}])"),
      with_template(R"("imageElements":[{"image_data_base64":"AQ="}])"),
      with_template(R"("imageElements":[{"image_data_base64":"A\/=="}])"),
      with_template(R"("imageElements":[{"image_data_base64":"AQ\"=="}])"),
      with_template(R"("imageElements":[{"image_data_base64":"AQ-_"}])"),
      with_template(R"("imageElements":[{"image_data_base64":[1,2]}])"),
      with_template(R"("imageElements":{"image_data_base64":"AQ=="})"),
      // the same names elsewhere
      with_template(R"("image_data_base64":"AQ==","logo_data":[1,2],"options":{"logo_data":[1]})"),
      R"({"imageElements":[{"image_data_base64":"AQ=="}],"qrCodeElements":[{"options":{"logo_data":[1]}}]})",
      with_template(R"("textElements":[{"color":[0,0,0],"image_data_base64":"AQ=="}])"),
      // numbers past any native type, copied as they are
      R"({"a":[1e400,-0,123456789012345678901234567890,-0.0e-0]})",
      R"(["\ud800","\u00e9",null,true,false])",
      "\"just a text\"",
  };
  for (const std::string& file : cases) {
    SCOPED_TRACE(file);
    const SplitPreset split = split_preset(file);
    EXPECT_FALSE(split.whole);
    EXPECT_EQ(split.json, file);
    EXPECT_TRUE(split.blobs.empty());
  }
}

// Files the page's own parser must refuse with its own words come back unchanged.
TEST(PresetFile, GivesBackWholeWhatIsNotPlainJson) {
  const std::string picture = R"({"template":{"imageElements":[{"image_data_base64":"AQ=="}]}})";
  const std::string cases[] = {
      "",
      "   ",
      picture + " x",
      picture + picture,
      R"({"template":{"imageElements":[{"image_data_base64":"AQ=="},]}})",
      R"({'template':1})",
      R"({"a":NaN})",
      R"({"a":01})",
      R"({"a":1.})",
      R"({"a":.5})",
      R"({"a":+1})",
      R"({"a":tru})",
      R"({"a" 1})",
      R"({"a":1,})",
      R"([1 2])",
      R"(["unterminated)",
      "[\"tab\tinside\"]",
      // a control character in a photo's text, which the length of its bytes does not show
      "{\"template\":{\"imageElements\":[{\"image_data_base64\":\"AQID\n\"}]}}",
      "{\"template\":{\"imageElements\":[{\"image_data_base64\":\"AQ\tID\"}]}}",
      R"(["\x"])",
      R"(["\u12G4"])",
      "[\"\xFF\"]",              // not UTF-8
      "[\"\xC0\xAF\"]",          // overlong
      "[\"\xED\xA0\x80\"]",      // a surrogate written out
      "[\"\xF4\x90\x80\x80\"]",  // past U+10FFFF
      "\xEF\xBB\xBF\xEF\xBB\xBF[]",
      std::string("[1]\0", 4),
      // the placeholder's own name, which only the shell may write
      R"({"template":{"imageElements":[{"image_data_base64":"AQ=="}]},"x":{"\u0000bytes":0}})",
      // left open, however deep
      std::string(300000, '[') + std::string(299999, ']'),
  };
  for (const std::string& file : cases) {
    SCOPED_TRACE(file.substr(0, 80));
    const SplitPreset split = split_preset(file);
    EXPECT_TRUE(split.whole);
    EXPECT_EQ(split.json, file);
    EXPECT_TRUE(split.blobs.empty());
  }
}

TEST(PresetFile, DeepNestingIsReadWithoutRecursion) {
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  const SplitPreset split = split_preset(deep);
  EXPECT_FALSE(split.whole);
  EXPECT_EQ(split.json, deep);
}

TEST(PresetFile, PhotosComeOutByteExact) {
  std::mt19937 rng(11);
  std::vector<Bytes> photos;
  std::string file = R"({"version":"1.0","template":{"imageElements":[)";
  for (std::size_t n : {std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{1} << 20, (std::size_t{3} << 20) + 1}) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    // Each starts as a picture does (a BMP's "BM"); the rest is noise.
    b[0] = 'B';
    b[1] = 'M';
    if (!photos.empty()) file += ',';
    file += R"({"image_data_base64":")" + base64_text({reinterpret_cast<const char*>(b.data()), b.size()}) + R"("})";
    photos.push_back(std::move(b));
  }
  file += "]}}";
  const SplitPreset split = split_preset(file);
  ASSERT_FALSE(split.whole);
  EXPECT_EQ(split.blobs, photos);
  EXPECT_LT(split.json.size(), 300u);
}

// A noisy JPEG of the given size with an Exif segment (orientation 6) after its start marker.
std::string photo(int w, int h) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  std::mt19937 rng(3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i / 3 % w) * 255 / w + rng() % 64);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 95, 0), 0);
  const std::string exif("\xFF\xE1\x00\x22""Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 36);
  std::string jpeg(reinterpret_cast<char*>(out), 2);
  jpeg += exif;
  jpeg.append(reinterpret_cast<char*>(out) + 2, size - 2);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

TEST(PresetFile, LargePhotosGetAReducedPreviewThatKeepsTheirExif) {
  const std::string big = photo(2400, 1600), small = photo(300, 200);
  ASSERT_GE(big.size(), PREVIEW_MIN_BYTES);
  ASSERT_LT(small.size(), PREVIEW_MIN_BYTES);
  const std::string file = with_template(R"("imageElements":[{"image_data_base64":")" + base64_text(big) +
                                         R"("},{"image_data_base64":")" + base64_text(small) + R"("}])");
  const SplitPreset split = split_preset(file);
  EXPECT_EQ(split.json, with_template(R"("imageElements":[{"image_data_base64":{"\u0000bytes":0,"\u0000preview":1}},)"
                                      R"({"image_data_base64":)" + ref(2) + "}]"));
  ASSERT_EQ(split.blobs.size(), 3u);
  EXPECT_EQ(std::string(split.blobs[0].begin(), split.blobs[0].end()), big);
  EXPECT_EQ(std::string(split.blobs[2].begin(), split.blobs[2].end()), small);
  const auto& preview = split.blobs[1];
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  ASSERT_EQ(tjDecompressHeader3(tj, preview.data(), preview.size(), &w, &h, &subsamp, &colorspace), 0);
  tjDestroy(tj);
  // The strongest of libjpeg's reductions that stays at PREVIEW_SIDE or more: at most a half.
  EXPECT_GE(w, static_cast<int>(PREVIEW_SIDE));
  EXPECT_LE(w, 1200);
  EXPECT_EQ(w * 2, h * 3);
  EXPECT_NE(std::string(preview.begin(), preview.end()).find("Exif"), std::string::npos);
  EXPECT_LT(preview.size(), big.size() / 2);
}

// The pixel size a JPEG declares.
std::pair<int, int> jpeg_size(const Bytes& jpeg) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsamp, &colorspace), 0);
  tjDestroy(tj);
  return {w, h};
}

TEST(PresetFile, PlacedSideIsWhatThePlaceShowsRoundedUpToAStep) {
  struct Case {
    const char* name;
    std::optional<double> width_mm, height_mm;
    std::uint32_t w, h;
    double px_per_mm;
    std::uint32_t side;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"width_gives_the_height", 40, {}, 3000, 2000, 2, 128},       // 80 x 53 px
      {"height_gives_the_width", {}, 50, 3000, 2000, 2, 256},       // 150 x 100 px
      {"a_portrait_by_its_width", 40, {}, 2000, 3000, 2, 128},      // 80 x 120 px
      // 80 x 120 px: the photo's short side needs 120, so its long side 180
      {"both_stretched_the_taller_way", 40, 60, 3000, 2000, 2, 256},
      {"on_a_step", 64, {}, 2048, 1024, 2, 128},
      {"just_past_a_step", 64.1, {}, 2048, 1024, 2, 256},
      {"screen_pixel_ratio", 40, {}, 3000, 2000, 4.5, 256},         // 180 px
      {"tiny_still_a_step", 0.01, {}, 3000, 2000, 2, 128},
      {"capped", 1e9, {}, 3000, 2000, 2, 128 * 512},
      {"no_size", {}, {}, 3000, 2000, 2, 0},
      {"zero_width", 0, {}, 3000, 2000, 2, 0},
      {"negative_height", 40, -1, 3000, 2000, 2, 0},
      {"infinite_width", inf, {}, 3000, 2000, 2, 0},
      {"no_scale", 40, {}, 3000, 2000, 0, 0},
      {"no_pixels", 40, {}, 0, 2000, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placed_side_px(c.width_mm, c.height_mm, c.w, c.h, c.px_per_mm), c.side);
  }
}

TEST(PresetFile, PreviewsAreSizedByTheirPlaceOnTheCanvas) {
  // Stored 2400 x 1600, turned a quarter by its Exif: it stands 1600 x 2400.
  const std::string big = photo(2400, 1600);
  const std::string data = R"("image_data_base64":")" + base64_text(big) + '"';
  struct Case {
    const char* name;
    std::string element;
    double px_per_mm;
    std::pair<int, int> preview;
  };
  const Case cases[] = {
      // 100 mm wide: 150 mm tall, 300 px at 2 px/mm; decoded at 1/4 (600 px) and resampled to the step
      {"width", "{" + data + R"(,"width":100,"height":null})", 2, {384, 256}},
      {"width_before_the_photo", R"({"width":100,)" + data + "}", 2, {384, 256}},
      {"repeated_width_the_last_counts", R"({"width":10,)" + data + R"(,"width":100})", 2, {384, 256}},
      // 200 px tall: 1/8 is 300 px, within a quarter of the step (256), kept as it is
      {"height", "{" + data + R"(,"height":100})", 2, {300, 200}},
      // neither size, or no scale: at least PREVIEW_SIDE
      {"no_size", "{" + data + "}", 2, {1200, 800}},
      {"no_scale", "{" + data + R"(,"width":100})", 0, {1200, 800}},
      {"a_size_that_is_no_number", "{" + data + R"(,"width":"100"})", 2, {1200, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SplitPreset split = split_preset(with_template(R"("imageElements":[)" + c.element + "]"), c.px_per_mm);
    ASSERT_FALSE(split.whole);
    ASSERT_EQ(split.blobs.size(), 2u);
    EXPECT_EQ(std::string(split.blobs[0].begin(), split.blobs[0].end()), big);
    EXPECT_EQ(jpeg_size(split.blobs[1]), c.preview);
    EXPECT_NE(std::string(split.blobs[1].begin(), split.blobs[1].end()).find("Exif"), std::string::npos);
  }
}

// Damaged copies of a design: the reader never reads past the text, gives back whole what it
// refuses, and otherwise writes text that is still JSON (checked by our own parser), with as many
// placeholders as blobs.
TEST(PresetFile, DamagedFilesGiveWholeTextOrValidJson) {
  const std::string logo = "[" + std::string("137,80,78,71,13,10,26,10,") + "0]";
  const std::string good = R"({"version":"1.0","template":{"lineSpacing":10,"qrCodeElements":[{"options":{"data":"x\u00e9","logo_data":)" +
                           logo + R"(}}],"imageElements":[{"image_data_base64":"iVBORw0KGgo=","width":4.5e1}]},"metadata":{"a":"\ud83d\ude00"}})";
  ASSERT_FALSE(split_preset(good).whole);
  std::mt19937 rng(5);
  int split_count = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string file = good;
    const int edits = 1 + static_cast<int>(rng() % 3);
    const bool gentle = rng() % 10 < 7;
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % file.size();
      switch (gentle ? 3 : rng() % 3) {
        case 0: file[at] = static_cast<char>(rng() % 256); break;
        case 3:
          // A letter or digit for another, a blank or a padding sign: still JSON, mostly.
          if (std::isalnum(static_cast<unsigned char>(file[at]))) file[at] = "09AQz+/= "[rng() % 9];
          break;
        case 1: file.erase(at, 1 + rng() % 4); break;
        default: file.insert(at, 1, "[]{},:\"0-e.\\ \x80"[rng() % 14]); break;
      }
      if (file.empty()) file = "0";
    }
    const SplitPreset split = split_preset(file);
    if (split.whole) {
      ASSERT_EQ(split.json, file);
      ASSERT_TRUE(split.blobs.empty());
      continue;
    }
    ++split_count;
    // Our parser refuses escaped lone surrogates, which the page's takes as they are.
    auto parsed = json::parse(split.json);
    ASSERT_TRUE(parsed || parsed.error().message.find("surrogate") != std::string::npos)
        << file << "\n" << split.json << "\n" << parsed.error().message;
    std::size_t placeholders = 0;
    for (std::size_t i = split.json.find("u0000bytes"); i != std::string::npos; i = split.json.find("u0000bytes", i + 1))
      ++placeholders;
    ASSERT_EQ(placeholders, split.blobs.size() - split.previews.size()) << file;
  }
  EXPECT_GT(split_count, 2000);
}

TEST(PresetFile, DecodesBase64AsThePageDoes) {
  struct Case {
    const char* text;
    bool ok;
    Bytes bytes;
  };
  const Case cases[] = {
      {"", true, {}},          {"AA", true, {0}},         {"AA==", true, {0}},     {"AAA", true, {0, 0}},
      {"AAA=", true, {0, 0}},  {" Q Q = = ", true, {65}}, {"QQ\r\n\t\f==", true, {65}}, {"////", true, {255, 255, 255}},
      {"A", false, {}},        {"AA=", false, {}},        {"AA===", false, {}},    {"AA=A", false, {}},
      {"A===", false, {}},     {"AQ-_", false, {}},       {"\xC3\xA9", false, {}}, {"AQ\v", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes out{7};
    EXPECT_EQ(decode_base64(c.text, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.bytes);
    }
  }
}

TEST(PresetFile, BodyIsLaidOutAsTheSplitRequests) {
  SplitPreset split;
  split.json = "{}";
  split.blobs = {{1, 2, 3}, {9}};
  const std::string body = split_preset_body(split, std::string_view("\0", 1));
  const std::string expected = std::string("\0", 1) + std::string("\x02\0\0\0\x02\0\0\0\x03\0\0\0\x01\0\0\0", 16) +
                               "{}" + std::string("\x01\x02\x03\x09", 4);
  EXPECT_EQ(body, expected);
}

}  // namespace
}  // namespace pagemint::shell::services
