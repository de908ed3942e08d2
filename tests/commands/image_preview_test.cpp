// render_image_preview: pictures the webview cannot show come back as PNG previews, turned and
// bounded; and a QR logo's size is refused from its header.

#include <gtest/gtest.h>
#include <zlib.h>

#include "image/fixtures.hpp"
#include "image/image.hpp"
#include "support.hpp"

namespace pagemint::commands::testing {
namespace {

namespace fx = image::testing_fixtures;

std::string preview_args(const std::vector<std::uint8_t>& bytes) { return R"({"imageData":)" + bytes_json(bytes) + "}"; }

TEST(ImagePreview, ATiffComesBackAsAPngTurnedAsItIsMeantToBeSeen) {
  // Stored 6 x 4 and tagged a quarter turn clockwise: shown 4 x 6, the stored bottom left on top.
  auto answer = call("render_image_preview", preview_args(fx::write_tiff(fx::quadrants(6, 4), 6)));
  ASSERT_TRUE(is_png(answer)) << (answer ? "not a PNG" : answer.error().message);
  auto png = image::decode_image(bytes_of(*answer));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 4u);
  EXPECT_EQ(png->height, 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(png->pixels.begin(), png->pixels.begin() + 3),
            (std::vector<std::uint8_t>{0, 0, 255}));  // blue, the stored bottom left
}

TEST(ImagePreview, ALargePictureIsShrunkToTheLongestSideAllowed) {
  auto answer = call("render_image_preview", preview_args(fx::write_tiff(fx::quadrants(3000, 1000))));
  ASSERT_TRUE(is_png(answer)) << (answer ? "not a PNG" : answer.error().message);
  EXPECT_EQ(image::peek_size(bytes_of(*answer)), (image::ImageSize{2048, 683}));
}

TEST(ImagePreview, RefusalsNameTheirCause) {
  EXPECT_EQ(call("render_image_preview", preview_args({1, 2, 3})),
            Answer(fail("Failed to decode image: Unsupported image format")));
  // A size just past the limit reads as more than it; a larger one keeps two decimals.
  for (auto [size, text] : {std::pair{std::size_t{10 * 1024 * 1024 + 1}, "10.000001"},
                            std::pair{std::size_t{10 * 1024 * 1024 + 3000}, "10.003"},
                            std::pair{std::size_t{12 * 1024 * 1024}, "12.00"}}) {
    EXPECT_EQ(call("render_image_preview", preview_args(std::vector<std::uint8_t>(size, 0))),
              Answer(fail(std::string("Image data size (") + text + " MB) exceeds maximum allowed size (10.00 MB)")));
  }
  EXPECT_EQ(call("render_image_preview", "{}"),
            Answer(fail("invalid args `imageData` for command `render_image_preview`: command render_image_preview "
                        "missing required key imageData")));
}

// Only the header of a 20000 x 20000 logo: the size is refused from it, with the logo's own text
// rather than the decoder's memory limit.
TEST(QrLogoHeader, AnOversizedLogoIsRefusedFromItsHeader) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                   0,    0,   0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 6, 0, 0, 0};
  const auto crc = static_cast<std::uint32_t>(crc32(0, &png[12], 17));
  for (int k = 0; k < 4; ++k) png.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * k)));
  auto answer = call("generate_qr_code",
                     R"({"options":)" + qr_options_json("logo", "H", R"("logo_data":)" + bytes_json(png)) + "}");
  EXPECT_EQ(answer, Answer(fail("Logo image dimensions (20000x20000 pixels) are too large. Maximum allowed dimension "
                                "is 10000 pixels. The image will be automatically resized if uploaded through the UI.")));
}

}  // namespace
}  // namespace pagemint::commands::testing
