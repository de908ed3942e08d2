// A vector logo carrying pictures of its own: they are sized before the SVG renderer decodes them.

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>

#include "pdf/geometry.hpp"
#include "pdf/images.hpp"
#include "support.hpp"

namespace pagemint::pdf {
namespace {

std::string base64(const std::vector<std::uint8_t>& in) {
  static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const unsigned v = in[i] << 16 | (i + 1 < in.size() ? in[i + 1] << 8 : 0) | (i + 2 < in.size() ? in[i + 2] : 0);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? abc[v & 63] : '=';
  }
  return out;
}

std::string logo_with(const std::vector<std::uint8_t>& png) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><image width="10" height="10" href="data:image/png;base64,)" +
         base64(png) + R"("/></svg>)";
}

TEST(VectorLogos, AnEmbeddedPictureOverTheCapEndsTheCompositionBeforeItIsDecoded) {
  // Two rows of 16000 x 16000 flat pixels: a small file, a gigabyte once decoded.
  std::vector<std::uint8_t> png = testing::solid_png(16000, 2, {0, 0, 0});
  png[20] = 0, png[21] = 0, png[22] = 0x3E, png[23] = 0x80;  // the height: 16000
  const auto crc = static_cast<std::uint32_t>(crc32(0, &png[12], 17));
  for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
  Document doc("Template", 210, 297, "Layer 1");
  auto refused = add_vector_logo(doc, logo_with(png), 20, 30, 50, 0.25f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Failed to render SVG: an embedded picture of 16000x16000 pixels brings the pictures inside the SVG past "
            "512 MiB");
}

TEST(VectorLogos, EmbeddedPicturesWithinTheCapAreDrawn) {
  Document doc("Template", 210, 297, "Layer 1");
  ASSERT_TRUE(add_vector_logo(doc, logo_with(testing::solid_png(4, 4, {200, 0, 0})), 20, 30, 50, 0.5f));
  testing::ScratchDir dir;
  testing::VectorSinkProbe probe(doc);
  const image::Image page = testing::render_page(dir.write("logo.pdf", probe.bytes), 50);
  // The logo's middle: 20 + 25 mm across, 30 + 25 mm up.
  const auto x = static_cast<std::size_t>(45 / 25.4 * 50), y = static_cast<std::size_t>((297 - 55) / 25.4 * 50);
  const std::uint8_t* p = &page.pixels[(y * page.width + x) * page.channels];
  EXPECT_GT(p[0], 150);
  EXPECT_LT(p[1], 60);
}

}  // namespace
}  // namespace pagemint::pdf

namespace pagemint::pdf {
namespace {

// Copies of one picture at one size are decoded once; every element still gets exactly what
// preparing it alone gives, failures included.
TEST(ImagePipelines, RepeatedPicturesGiveWhatEachGivesAlone) {
  const auto a = testing::solid_png(400, 200, {10, 200, 30});
  const auto b = testing::solid_png(50, 80, {200, 10, 30});
  std::vector<records::ImageElement> elements(6);
  elements[0].image_data = a;
  elements[1].image_data = b;
  elements[2].image_data = a;
  elements[3].image_data = a;
  elements[3].width = 20.0;  // the same picture at another size
  elements[4].image_data = {1, 2, 3};
  elements[5].image_data = {1, 2, 3};
  util::ElasticPool pool("test-images", std::chrono::milliseconds(100));
  for (std::size_t helpers : {0u, 1u, 3u}) {
    ImagePipeline pipeline(elements, 170 * PT_PER_MM, helpers ? &pool : nullptr, helpers);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      SCOPED_TRACE(std::to_string(helpers) + " helpers, element " + std::to_string(i));
      auto got = pipeline.take(i);
      auto alone = prepare_image_element(elements[i], 170 * PT_PER_MM);
      ASSERT_EQ(bool(got), bool(alone));
      if (!alone) {
        EXPECT_EQ(got.error().message, alone.error().message);
        continue;
      }
      EXPECT_EQ(got->rgb, alone->rgb);
      EXPECT_EQ(got->size.width_px, alone->size.width_px);
      EXPECT_EQ(got->size.height_mm, alone->size.height_mm);
    }
  }
}

}  // namespace
}  // namespace pagemint::pdf
