// JPEG encoding and the reduced previews of large photos.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include <turbojpeg.h>

#include "image/image.hpp"

namespace pagemint::image {

namespace {

struct TjDeleter {
  void operator()(void* handle) const {
    if (handle) tjDestroy(handle);
  }
};
using Tj = std::unique_ptr<void, TjDeleter>;

// The APP1 (Exif, XMP) and APP2 (colour profile) segments of a JPEG, as they are.
std::string metadata_segments(std::span<const std::uint8_t> jpeg) {
  std::string out;
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const std::uint8_t marker = jpeg[i + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // the image data, or its end
    const std::size_t length = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    if (length < 2 || i + 2 + length > jpeg.size()) break;
    if (marker == 0xE1 || marker == 0xE2) out.append(reinterpret_cast<const char*>(jpeg.data() + i), 2 + length);
    i += 2 + length;
  }
  return out;
}

// A reduction more than a quarter longer than `side` is resampled to it: the canvas would make a
// copy of its own from it otherwise, in a worker, after the file is read.
bool fit_to_side(Image& picture, std::uint32_t side) {
  const std::uint32_t w = picture.width, h = picture.height;
  const std::uint32_t longer = std::max(w, h);
  if (std::uint64_t{longer} * 4 <= std::uint64_t{side} * 5) return true;
  const double f = static_cast<double>(side) / longer;
  const auto fit = [&](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * f)));
  };
  const std::uint32_t nw = w >= h ? side : fit(w), nh = h > w ? side : fit(h);
  auto resized = resize_lanczos3(picture, nw, nh);
  if (!resized) return false;
  picture = std::move(*resized);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_jpeg(const Image& image, std::string_view segments) {
  if ((image.channels != 1 && image.channels != 3) || image.width == 0 || image.height == 0 ||
      image.width > INT32_MAX || image.height > INT32_MAX ||
      image.pixels.size() != std::size_t{image.width} * image.height * image.channels) {
    return {};
  }
  Tj encoder(tjInitCompress());
  if (!encoder) return {};
  const bool grey = image.channels == 1;
  unsigned char* encoded = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> out;
  if (tjCompress2(encoder.get(), image.pixels.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
                  grey ? TJPF_GRAY : TJPF_RGB, &encoded, &size, grey ? TJSAMP_GRAY : TJSAMP_420, 90,
                  TJFLAG_FASTDCT) == 0) {
    out.reserve(size + segments.size());
    out.insert(out.end(), encoded, encoded + 2);
    out.insert(out.end(), segments.begin(), segments.end());
    out.insert(out.end(), encoded + 2, encoded + size);
  }
  tjFree(encoded);
  return out;
}

std::vector<std::uint8_t> png_preview(std::span<const std::uint8_t> png, std::uint32_t side) {
  const auto look = read_png_look(png);
  if (!look) return {};
  // Only opaque pictures in plain sRGB: a JPEG holds no transparency, and the colour chunks
  // would make the photo look otherwise than its preview.
  const std::uint8_t type = look->info.color_type;  // 4 grey + alpha, 6 RGBA
  if (type == 4 || type == 6 || look->transparency || look->colour_chunks) return {};
  const std::size_t w = look->info.width, h = look->info.height;
  const std::size_t k = side == 0 ? 0 : std::max(w, h) / side;
  if (k < 2 || k > UINT32_MAX) return {};
  auto reduced = decode_png_reduced(png, static_cast<std::uint32_t>(k));
  if (!reduced) return {};
  Image small = std::move(*reduced);
  if (!fit_to_side(small, side)) return {};
  return encode_jpeg(small);
}

std::vector<std::uint8_t> jpeg_preview(std::span<const std::uint8_t> jpeg, std::uint32_t side) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  Tj decoder(tjInitDecompress());
  if (!decoder) return {};
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  const auto size = static_cast<unsigned long>(jpeg.size());
  if (tjDecompressHeader3(decoder.get(), jpeg.data(), size, &w, &h, &subsamp, &colorspace) != 0 || w <= 0 || h <= 0)
    return {};
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return {};
  // The strongest reduction that keeps the longer side at `side` or more.
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  const long longer = std::max(w, h);
  int best_w = w, best_h = h;
  for (int k = 0; k < count; ++k) {
    const tjscalingfactor f = factors[k];
    if (f.num >= f.denom) continue;
    const long scaled = TJSCALED(longer, f);
    if (scaled >= static_cast<long>(side) && scaled < std::max(best_w, best_h)) {
      best_w = TJSCALED(w, f);
      best_h = TJSCALED(h, f);
    }
  }
  if (best_w == w) return {};
  const bool grey = colorspace == TJCS_GRAY;
  const std::uint8_t channels = grey ? 1 : 3;
  Image picture{static_cast<std::uint32_t>(best_w), static_cast<std::uint32_t>(best_h), channels, {}};
  picture.pixels.resize(std::size_t{picture.width} * picture.height * channels);
  if (tjDecompress2(decoder.get(), jpeg.data(), size, picture.pixels.data(), best_w, 0, best_h,
                    grey ? TJPF_GRAY : TJPF_RGB, TJFLAG_FASTDCT) != 0)
    return {};
  if (!fit_to_side(picture, side)) return {};
  // The photo's own Exif (its orientation above all) and colour profile, right after the start.
  return encode_jpeg(picture, metadata_segments(jpeg));
}

}  // namespace pagemint::image
