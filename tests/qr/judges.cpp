/*
 * Turns rendered QR images into grey levels over white and hands them to two separate decoders,
 * zbar and ZXing, so tests can judge whether a code scans. Both readers go through grey_over_white
 * first, so they see the same alpha-flattened luminance. The file also draws synthetic logo PNGs
 * from shape predicates sampled for soft edges, and builds fixed-colour scan options.
 */
#include "qr/judges.hpp"

#include <array>
#include <cmath>

#include <gtest/gtest.h>
#include <zbar.h>
#include <ZXing/ReadBarcode.h>

namespace pagemint::qr::testing_judges {

using namespace zbar;

image::Image decode_png_or_die(const std::vector<std::uint8_t>& png) {
  auto img = image::decode_image(png);
  // EXPECT rather than ASSERT: the calling test is marked failed but goes on, receiving an empty
  // image.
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
    // Luma is blended with white by alpha and rounded; e.g. red (255,0,0) at alpha 128 gives
    // 76.2·0.502 + 255·0.498 + 0.5 ≈ 165.8, stored as 165.
    grey[i] = static_cast<std::uint8_t>(y * a + 255.0f * (1.0f - a) + 0.5f);
  }
  return grey;
}

std::optional<std::string> read_with_zbar(const image::Image& img) {
  std::vector<std::uint8_t> grey = grey_over_white(img);
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  // Every symbology is switched off, then only QR is switched back on, so no other barcode can be
  // reported.
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, img.width, img.height);
  // The null cleanup handler leaves the buffer with `grey`, which must outlive the scan below.
  zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
  std::optional<std::string> out;
  if (zbar_scan_image(scanner, image) > 0) {
    const zbar_symbol_t* sym = zbar_image_first_symbol(image);
    // Only the first symbol is taken, and the explicit length keeps any zero bytes in the payload.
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
  // Returns raw payload bytes, so callers compare byte for byte with the data they encoded.
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> opaque_logo() {
  image::Image img{64, 64, 4, {}};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // A disc of radius 18 about the pixel-centre middle (31.5, 31.5); pixel (31, 31) lies
      // inside.
      const bool disc = (x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5) < 18 * 18;
      img.pixels.insert(img.pixels.end(), {200, static_cast<std::uint8_t>(disc ? 255 : 30),
                                           static_cast<std::uint8_t>(disc ? 255 : 30), 255});
    }
  return *image::encode_png(img);
}

namespace {

// Coverage of a pixel by a shape, sampled 4 x 4 so the edges come out soft as in real logos.
template <class Inside>
std::uint8_t coverage(int x, int y, Inside inside) {
  int hits = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) hits += inside(x + (i + 0.5) / 4.0, y + (j + 0.5) / 4.0) ? 1 : 0;
  // Sixteen sub-samples scaled to 0–255; e.g. 8 hits give 8·255/16 = 127.
  return static_cast<std::uint8_t>(hits * 255 / 16);
}

std::vector<std::uint8_t> draw_logo(bool opaque_ground, std::array<std::uint8_t, 3> ground,
                                    std::array<std::uint8_t, 3> ink, bool (*inside)(double, double)) {
  constexpr int side = 256;
  image::Image img{side, side, 4, {}};
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const float a = coverage(x, y, inside) / 255.0f;
      // An opaque ground mixes ground and ink by coverage; otherwise the ink colour stays fixed
      // and coverage becomes alpha, so edges fade into whatever lies beneath.
      if (opaque_ground) {
        for (int c = 0; c < 3; ++c)
          img.pixels.push_back(static_cast<std::uint8_t>(ground[c] * (1 - a) + ink[c] * a + 0.5f));
        img.pixels.push_back(255);
      } else {
        img.pixels.insert(img.pixels.end(), {ink[0], ink[1], ink[2], static_cast<std::uint8_t>(a * 255 + 0.5f)});
      }
    }
  return *image::encode_png(img);
}

// A "P": a stem and a bowl.
bool letter(double x, double y) {
  const bool stem = x > 80 && x < 112 && y > 48 && y < 208;
  const double dx = x - 128, dy = y - 100;
  const double r = std::sqrt(dx * dx + dy * dy);
  // The bowl is a ring of radii 26–56 about (128, 100), kept only right of the stem's inner edge.
  const bool bowl = x >= 112 && r < 56 && r > 26;
  const bool joins = x > 100 && x < 128 && ((y > 44 && y < 74) || (y > 126 && y < 156));
  return stem || bowl || joins;
}

// A ring crossed by a bar, nothing outside it.
bool ring_and_bar(double x, double y) {
  const double dx = x - 128, dy = y - 128;
  const double r = std::sqrt(dx * dx + dy * dy);
  return (r < 118 && r > 78) || (std::fabs(dy) < 20 && std::fabs(dx) < 118);
}

// A leaf-like blob: two overlapping discs.
bool blob(double x, double y) {
  auto in = [&](double cx, double cy, double r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r; };
  // Inside all three discs at once, minus a hole of radius 30 at the centre.
  return in(128, 128, 120) && in(90, 90, 150) && in(166, 166, 150) && !in(128, 128, 30);
}

}  // namespace

const std::vector<LogoKind>& logo_kinds() {
  // Built once on first call (static initialisation), then shared by reference with every caller,
  // including the sweep's worker threads.
  static const std::vector<LogoKind> kinds = {
      {"opaque box", draw_logo(true, {200, 40, 40}, {255, 255, 255}, letter)},
      {"transparent shape", draw_logo(false, {0, 0, 0}, {240, 130, 20}, ring_and_bar)},
      {"dark", draw_logo(false, {0, 0, 0}, {15, 15, 30}, blob)},
  };
  return kinds;
}

records::QRCodeOptions scan_options(std::string data, std::uint32_t size, const std::string& level,
                                    const std::string& shape, const std::string& corner) {
  records::QRCodeOptions o;
  o.data = std::move(data);
  o.size = size;
  // Colours are fixed so that only data, size, level, shape and corner vary between scan tests.
  o.foreground_color = {20, 20, 60};
  o.background_color = {255, 255, 240};
  o.error_correction = level;
  o.shape = shape;
  o.corner_style = corner;
  return o;
}

}  // namespace pagemint::qr::testing_judges
