// The orientation a camera records beside the pixels (the Exif tag of JPEG files, the TIFF tag),
// and turning decoded pixels so that they stand as the picture is meant to be seen.

#include <cstring>
#include <utility>

#include "image/decoders.hpp"

namespace pagemint::image::detail {

namespace {

constexpr std::uint16_t kOrientationTag = 274;

struct TiffReader {
  std::span<const std::uint8_t> b;
  bool little = true;
  std::uint16_t u16(std::size_t at) const {
    return little ? static_cast<std::uint16_t>(b[at] | b[at + 1] << 8) : static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
  }
  std::uint32_t u32(std::size_t at) const {
    const std::uint32_t a = b[at], c = b[at + 1], d = b[at + 2], e = b[at + 3];
    return little ? (a | c << 8 | d << 16 | e << 24) : (a << 24 | c << 16 | d << 8 | e);
  }
};

}  // namespace

std::optional<TiffHeaderFacts> read_tiff_header(std::span<const std::uint8_t> tiff) {
  if (tiff.size() < 8) return std::nullopt;
  TiffReader r{tiff, tiff[0] == 'I'};
  if (!((tiff[0] == 'I' && tiff[1] == 'I') || (tiff[0] == 'M' && tiff[1] == 'M')) || r.u16(2) != 42)
    return std::nullopt;
  const std::uint32_t ifd = r.u32(4);
  if (ifd > tiff.size() - 2) return std::nullopt;
  const std::uint16_t count = r.u16(ifd);
  TiffHeaderFacts facts;
  // A tag named twice counts once, at its first entry, as libtiff reads it.
  bool seen_width = false, seen_height = false, seen_orientation = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = std::size_t{ifd} + 2 + std::size_t{i} * 12;
    if (e + 12 > tiff.size()) break;
    const std::uint16_t tag = r.u16(e), type = r.u16(e + 2);
    // SHORT values sit in the first two bytes of the value field, LONG values fill it.
    const std::uint32_t value = type == 3 ? r.u16(e + 8) : type == 4 ? r.u32(e + 8) : 0;
    if (type != 3 && type != 4) continue;
    if (tag == 256 && !std::exchange(seen_width, true)) facts.width = value;
    if (tag == 257 && !std::exchange(seen_height, true)) facts.height = value;
    if (tag == kOrientationTag && !std::exchange(seen_orientation, true) && value >= 1 && value <= 8)
      facts.orientation = static_cast<std::uint8_t>(value);
  }
  return facts;
}

std::uint8_t jpeg_orientation(std::span<const std::uint8_t> b) {
  // Markers up to the first frame or scan; the Exif block is an APP1 segment before them.
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return 1;
    const std::uint8_t m = b[i + 1];
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    if (m == 0xDA || m == 0xD9) return 1;
    const std::size_t len = std::size_t{b[i + 2]} << 8 | b[i + 3];
    if (len < 2 || i + 2 + len > b.size()) return 1;
    if (m == 0xE1 && len >= 8 && std::memcmp(&b[i + 4], "Exif\0\0", 6) == 0) {
      auto facts = read_tiff_header(b.subspan(i + 10, len - 8));
      return facts ? facts->orientation : 1;
    }
    i += 2 + len;
  }
  return 1;
}

Image apply_orientation(Image image, std::uint8_t orientation) {
  if (orientation <= 1 || orientation > 8 || image.pixels.empty()) return image;
  const std::size_t w = image.width, h = image.height, ch = image.channels;
  const bool swaps = orientation >= 5;
  Image out{swaps ? image.height : image.width, swaps ? image.width : image.height, image.channels, {}};
  out.pixels.resize(image.pixels.size());
  const std::size_t ow = out.width, oh = out.height;
  for (std::size_t y = 0; y < oh; ++y) {
    std::uint8_t* d = &out.pixels[y * ow * ch];
    for (std::size_t x = 0; x < ow; ++x, d += ch) {
      std::size_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      std::memcpy(d, &image.pixels[(sy * w + sx) * ch], ch);
    }
  }
  return out;
}

}  // namespace pagemint::image::detail
