#pragma once
// Outside decoders that judge whether a rendered QR code scans, and small helpers over our PNGs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "records/records.hpp"

namespace pagemint::qr::testing_judges {

// The PNG decoded back to pixels; fails the calling test when it does not decode.
image::Image decode_png_or_die(const std::vector<std::uint8_t>& png);

// Grey levels of the image laid over white paper (alpha blended), as a page would show it.
std::vector<std::uint8_t> grey_over_white(const image::Image& img);

// The payload bytes each decoder reads from the image, or none when it finds no QR code.
std::optional<std::string> read_with_zbar(const image::Image& img);
std::optional<std::string> read_with_zxing(const image::Image& img);

// A 64 x 64 PNG logo, fully opaque: a red tile with a white disc, the hardest kind for a scanner
// (it hides every module beneath it).
std::vector<std::uint8_t> opaque_logo();

// Logos of the kinds users bring, 256 x 256 PNGs with soft edges: an opaque box (a coloured tile
// with a light letter-like mark), a transparent shape (an orange ring and bar on a see-through
// background) and a dark one (a near-black shape, the colour of the modules, on a see-through
// background).
struct LogoKind {
  std::string name;
  std::vector<std::uint8_t> png;
};
const std::vector<LogoKind>& logo_kinds();

// Options for a scan test: `data` at `level` in the shape and corner style, dark blue on off-white.
records::QRCodeOptions scan_options(std::string data, std::uint32_t size, const std::string& level,
                                    const std::string& shape, const std::string& corner);

}  // namespace pagemint::qr::testing_judges
