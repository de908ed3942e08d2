#include "qr/judges.hpp"

#include <gtest/gtest.h>
#include <zbar.h>
#include <ZXing/ReadBarcode.h>

namespace pagemint::qr::testing_judges {

using namespace zbar;

image::Image decode_png_or_die(const std::vector<std::uint8_t>& png) {
  auto img = image::decode_image(png);
  EXPECT_TRUE(img) << (img ? "" : img.error().message);
  return img ? *img : image::Image{};
}

std::vector<std::uint8_t> grey_over_white(const image::Image& img) {
  const image::Image rgba = image::to_rgba(img);
  std::vector<std::uint8_t> grey(std::size_t{img.width} * img.height);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t* p = &rgba.pixels[i * 4];
    const float a = p[3] / 255.0f;
    const float y = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
    grey[i] = static_cast<std::uint8_t>(y * a + 255.0f * (1.0f - a) + 0.5f);
  }
  return grey;
}

std::optional<std::string> read_with_zbar(const image::Image& img) {
  std::vector<std::uint8_t> grey = grey_over_white(img);
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, img.width, img.height);
  zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
  std::optional<std::string> out;
  if (zbar_scan_image(scanner, image) > 0) {
    const zbar_symbol_t* sym = zbar_image_first_symbol(image);
    if (sym) out = std::string(zbar_symbol_get_data(sym), zbar_symbol_get_data_length(sym));
  }
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return out;
}

std::optional<std::string> read_with_zxing(const image::Image& img) {
  std::vector<std::uint8_t> grey = grey_over_white(img);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  auto result = ZXing::ReadBarcode(
      ZXing::ImageView(grey.data(), static_cast<int>(img.width), static_cast<int>(img.height), ZXing::ImageFormat::Lum),
      hints);
  if (!result.isValid()) return std::nullopt;
  const auto& bytes = result.bytes();
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> opaque_logo() {
  image::Image img{64, 64, 4, {}};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool disc = (x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5) < 18 * 18;
      img.pixels.insert(img.pixels.end(), {200, static_cast<std::uint8_t>(disc ? 255 : 30),
                                           static_cast<std::uint8_t>(disc ? 255 : 30), 255});
    }
  return *image::encode_png(img);
}

records::QRCodeOptions scan_options(std::string data, std::uint32_t size, const std::string& level,
                                    const std::string& shape, const std::string& corner) {
  records::QRCodeOptions o;
  o.data = std::move(data);
  o.size = size;
  o.foreground_color = {20, 20, 60};
  o.background_color = {255, 255, 240};
  o.error_correction = level;
  o.shape = shape;
  o.corner_style = corner;
  return o;
}

}  // namespace pagemint::qr::testing_judges
