/*
 * Chooses a decoder by an image's leading bytes, reads its size from the headers without decoding,
 * and decodes it in whole or reduced for a target size. Before decoding, decode_image and
 * decode_image_for_target estimate the memory a decode holds and keep a lease from
 * reserve_decode_memory until they return, so a busy process makes them wait or fail. peek_size
 * feeds both the estimates and the choice of reduction factor, and reports JPEG and TIFF sizes as
 * seen, after orientation. The detail helpers below check sizes and allocate the buffers the
 * per-format decoders fill.
 */
#include "image/image.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include "image/decoders.hpp"
#include "util/memory.hpp"

namespace pagemint::image {

namespace {

// False when the input is too short, so nothing is read past its end.
bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> sig,
                 std::size_t offset = 0) {
  if (bytes.size() < offset + sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Little-endian reads; callers check that the bytes are there.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// A JPEG as it is meant to be seen; the minimum size is that of the turned picture.
Result<Image> decode_oriented_jpeg(std::span<const std::uint8_t> bytes, std::uint32_t min_width,
                                   std::uint32_t min_height) {
  const std::uint8_t orientation = detail::jpeg_orientation(bytes);
  // The decoder works on stored pixels, whose sides are swapped for orientations 5 to 8: a target
  // of 300x200 for a picture turned by orientation 6 asks the decoder for 200x300.
  if (orientation >= 5) std::swap(min_width, min_height);
  auto img = detail::decode_jpeg(bytes, min_width, min_height);
  if (!img || orientation == 1) return img;
  return detail::apply_orientation(std::move(*img), orientation);
}

std::optional<ImageSize> oriented(std::uint32_t w, std::uint32_t h, std::uint8_t orientation) {
  if (w == 0 || h == 0) return std::nullopt;
  return orientation >= 5 ? ImageSize{h, w} : ImageSize{w, h};
}

// The width and height a BMP or icon DIB header declares.
std::optional<ImageSize> dib_size(std::span<const std::uint8_t> dib, bool icon) {
  if (dib.size() < 12) return std::nullopt;
  const std::uint32_t hsize = le32(dib, 0);
  std::int64_t w = 0, h = 0;
  // A 12-byte header (the core form) stores 16-bit unsigned sides; one of 40 bytes or more stores
  // signed 32-bit sides.
  if (hsize == 12) {
    w = le16(dib, 4), h = le16(dib, 6);
  } else if (hsize >= 40 && dib.size() >= 12) {
    w = static_cast<std::int32_t>(le32(dib, 4)), h = static_cast<std::int32_t>(le32(dib, 8));
  } else {
    return std::nullopt;
  }
  // A negative height marks rows stored top to bottom; only its size counts. An icon's height
  // covers colour and mask together, so a declared 64 gives 32.
  if (h < 0) h = -h;
  if (icon) h /= 2;
  if (w <= 0 || h <= 0 || w > 0xFFFFFFFF || h > 0xFFFFFFFF) return std::nullopt;
  return ImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace

std::optional<Format> sniff_format(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return Format::png;
  if (starts_with(bytes, {0xFF, 0xD8, 0xFF})) return Format::jpeg;
  if (starts_with(bytes, {'G', 'I', 'F', '8', '7', 'a'}) || starts_with(bytes, {'G', 'I', 'F', '8', '9', 'a'}))
    return Format::gif;
  // The 4 bytes between RIFF and WEBP are the chunk size.
  if (starts_with(bytes, {'R', 'I', 'F', 'F'}) && starts_with(bytes, {'W', 'E', 'B', 'P'}, 8)) return Format::webp;
  if (starts_with(bytes, {'B', 'M'})) return Format::bmp;
  if (starts_with(bytes, {0x00, 0x00, 0x01, 0x00})) return Format::ico;
  if (starts_with(bytes, {'I', 'I', 0x2A, 0x00}) || starts_with(bytes, {'M', 'M', 0x00, 0x2A})) return Format::tiff;
  return std::nullopt;
}

std::string_view format_name(Format format) {
  switch (format) {
    case Format::png: return "png";
    case Format::jpeg: return "jpeg";
    case Format::gif: return "gif";
    case Format::webp: return "webp";
    case Format::bmp: return "bmp";
    case Format::ico: return "ico";
    case Format::tiff: return "tiff";
  }
  return "unknown";
}

std::uint64_t estimate_decode_bytes(std::span<const std::uint8_t> bytes) {
  const auto size = peek_size(bytes);
  // An unreadable size estimates 0, which reserve_decode_memory grants without reserving anything.
  if (!size) return 0;
  const std::uint64_t pixels = std::uint64_t{size->width} * size->height;
  // The pixels, and for the formats that may be turned or need the decoder's own planes, a copy.
  const auto format = sniff_format(bytes);
  if (format == Format::png) {
    // Colour or grey without an alpha channel decodes to 3 bytes a pixel (a tRNS chunk, rare on
    // large pictures, to 4).
    const auto info = read_png_info(bytes);
    // Colour types 4 and 6 are grey with alpha and RGBA.
    const bool alpha = info && (info->color_type == 4 || info->color_type == 6);
    return pixels * (alpha ? 4 : 3);
  }
  // Example: a 4000x3000 JPEG estimates 12,000,000 pixels x 4 x 2 = 96,000,000 bytes; an RGB PNG
  // of that size 36,000,000.
  return pixels * 4 * (format == Format::jpeg || format == Format::tiff ? 2 : 1);
}

namespace {

// The largest whole factor by which decode_image_for_target reduces a picture that is not a JPEG:
// the one that keeps four times the target; only worth it from two.
std::uint64_t reduction_factor(ImageSize size, std::uint32_t target_width, std::uint32_t target_height) {
  // Callers pass nonzero targets. Example: 8000x6000 for a 500x500 target gives min(8000 / 2000,
  // 6000 / 2000) = min(4, 3) = 3.
  return std::min(size.width / (4 * std::uint64_t{target_width}), size.height / (4 * std::uint64_t{target_height}));
}

// A PNG reduced by `k` as it is read holds a row of the picture and the result.
std::uint64_t png_reduced_bytes(ImageSize size, std::uint64_t k) {
  // 8 bytes a pixel for the row, and the result with a pixel to spare on each side for the kept
  // edge blocks. Example: 8000x6000 at k 3 gives 64,000 + 2667 x 2001 x 4 = 21,410,668 bytes.
  return std::uint64_t{size.width} * 8 + std::uint64_t{size.width / k + 1} * (size.height / k + 1) * 4;
}

}  // namespace

std::uint64_t estimate_decode_bytes_for_target(std::span<const std::uint8_t> bytes, std::uint32_t target_width,
                                               std::uint32_t target_height) {
  // Only a PNG is reduced as it is read; any other format, or a factor below 2, is estimated for a
  // whole decode.
  if (sniff_format(bytes) == Format::png && target_width && target_height) {
    if (const auto size = peek_size(bytes)) {
      if (const std::uint64_t k = reduction_factor(*size, target_width, target_height); k >= 2)
        return png_reduced_bytes(*size, k);
    }
  }
  return estimate_decode_bytes(bytes);
}

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  auto format = sniff_format(bytes);
  if (!format) return fail("Unsupported image format");
  // The lease lives until this function returns, so its bytes stay counted throughout the decode.
  auto lease = reserve_decode_memory(estimate_decode_bytes(bytes));
  if (!lease) return tl::unexpected(lease.error());
  switch (*format) {
    case Format::png: return detail::decode_png(bytes);
    case Format::jpeg: return decode_oriented_jpeg(bytes, 0, 0);
    case Format::gif: return detail::decode_gif(bytes);
    case Format::webp: return detail::decode_webp(bytes);
    case Format::bmp: return detail::decode_bmp(bytes);
    case Format::ico: return detail::decode_ico(bytes);
    case Format::tiff: return detail::decode_tiff(bytes);
  }
  return fail("Unsupported image format");
}

std::optional<ImageSize> peek_size(std::span<const std::uint8_t> bytes) {
  auto format = sniff_format(bytes);
  if (!format) return std::nullopt;
  switch (*format) {
    case Format::png: {
      if (auto info = read_png_info(bytes)) return ImageSize{info->width, info->height};
      return std::nullopt;
    }
    case Format::jpeg: {
      tjhandle tj = tjInitDecompress();
      if (!tj) return std::nullopt;
      int w = 0, h = 0, subsamp = 0, colorspace = 0;
      const bool ok = tjDecompressHeader3(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h,
                                          &subsamp, &colorspace) == 0;
      tjDestroy(tj);
      if (!ok || w <= 0 || h <= 0) return std::nullopt;
      // Reported as seen: orientations 5 to 8 swap the sides.
      return oriented(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), detail::jpeg_orientation(bytes));
    }
    case Format::tiff: {
      auto facts = detail::tiff_header(bytes);
      if (!facts) return std::nullopt;
      return oriented(facts->width, facts->height, facts->orientation);
    }
    case Format::gif:
      // The logical screen, which the first frame is drawn on.
      if (bytes.size() < 10) return std::nullopt;
      // The logical screen's width and height sit at bytes 6 and 8.
      return oriented(le16(bytes, 6), le16(bytes, 8), 1);
    case Format::webp: {
      int w = 0, h = 0;
      if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h) || w <= 0 || h <= 0) return std::nullopt;
      return ImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    }
    case Format::bmp:
      if (bytes.size() < 14) return std::nullopt;
      // The DIB header follows the 14-byte file header.
      return dib_size(bytes.subspan(14), false);
    case Format::ico: {
      // The entry the decoder takes: the largest, the deeper one on a tie.
      if (bytes.size() < 6) return std::nullopt;
      const std::uint16_t count = le16(bytes, 4);
      // Each of count 16-byte directory entries follows the 6-byte header and must lie within the
      // input.
      if (count == 0 || bytes.size() < 6 + std::size_t{count} * 16) return std::nullopt;
      const std::size_t best = detail::ico_best_entry(bytes, count);
      const std::uint32_t size = le32(bytes, best + 8), offset = le32(bytes, best + 12);
      // Compared as size against the bytes after offset, so offset + size cannot overflow.
      if (offset > bytes.size() || size > bytes.size() - offset) return std::nullopt;
      const auto entry = bytes.subspan(offset, size);
      // An entry stored as PNG is sized by the PNG branch.
      if (sniff_format(entry) == Format::png) return peek_size(entry);
      return dib_size(entry, true);
    }
  }
  return std::nullopt;
}

Result<Image> decode_image_for_target(std::span<const std::uint8_t> bytes, std::uint32_t target_width,
                                      std::uint32_t target_height, double* scale) {
  if (scale) *scale = 1;
  const auto format = sniff_format(bytes);
  if (format == Format::jpeg) {
    // Reserved for a whole decode even when the decoder scales it down.
    auto lease = reserve_decode_memory(estimate_decode_bytes(bytes));
    if (!lease) return tl::unexpected(lease.error());
    auto img = decode_oriented_jpeg(bytes, target_width, target_height);
    const auto size = img && scale ? peek_size(bytes) : std::nullopt;
    // Only when the caller wants the scale and the decode came out narrower than the picture.
    if (size && img->width < size->width) {
      // The decoder's scale: its sides are the picture's times it, rounded up.
      int count = 0;
      const tjscalingfactor* factors = tjGetScalingFactors(&count);
      *scale = static_cast<double>(img->width) / size->width;
      // The plain ratio stands unless a decoder factor gives exactly both decoded sides. Example:
      // 4001x3001 at 1/4 decodes to 1001x751; the ratio would be 1001/4001, the factor gives 0.25.
      for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        const auto w = static_cast<std::uint32_t>(TJSCALED(static_cast<int>(size->width), f));
        const auto h = static_cast<std::uint32_t>(TJSCALED(static_cast<int>(size->height), f));
        if (w == img->width && h == img->height) *scale = static_cast<double>(f.num) / f.denom;
      }
    }
    return img;
  }
  // With no target, or a size the headers don't give, k is 0 and the picture is decoded whole.
  const auto size = target_width && target_height ? peek_size(bytes) : std::nullopt;
  const std::uint64_t k = size ? reduction_factor(*size, target_width, target_height) : 0;
  if (k < 2) return decode_image(bytes);
  if (format == Format::png) {
    auto lease = reserve_decode_memory(png_reduced_bytes(*size, k));
    if (!lease) return tl::unexpected(lease.error());
    // With cover, edge blocks are kept: 8000x6000 at k 3 gives 2667x2000.
    auto img = detail::decode_png_blocks(bytes, static_cast<std::uint32_t>(k), true);
    if (img && scale) *scale = 1.0 / static_cast<double>(k);
    return img;
  }
  auto whole = decode_image(bytes);
  // A header that told another size than the picture has: left as it is.
  if (!whole || whole->width != size->width || whole->height != size->height) return whole;
  // The scale is set only once the picture is known to be reduced.
  if (scale) *scale = 1.0 / static_cast<double>(k);
  return detail::reduce_blocks(*whole, static_cast<std::uint32_t>(k), true);
}

// Grey is spread to all three channels, the alpha of grey-alpha and RGBA dropped; any other
// channel count gives black.
Image to_rgb(const Image& image) {
  if (image.channels == 3) return image;
  Image out{image.width, image.height, 3, {}};
  const std::size_t count = std::size_t{image.width} * image.height;
  out.pixels.resize(count * 3);
  const std::uint8_t* s = image.pixels.data();
  std::uint8_t* d = out.pixels.data();
  for (std::size_t i = 0; i < count; ++i, d += 3) {
    switch (image.channels) {
      case 1: d[0] = d[1] = d[2] = s[i]; break;
      case 2: d[0] = d[1] = d[2] = s[i * 2]; break;
      case 4: std::memcpy(d, s + i * 4, 3); break;
      default: d[0] = d[1] = d[2] = 0; break;
    }
  }
  return out;
}

// Channels without alpha become opaque; grey-alpha keeps its alpha; any other channel count gives
// transparent black.
Image to_rgba(const Image& image) {
  if (image.channels == 4) return image;
  Image out{image.width, image.height, 4, {}};
  const std::size_t count = std::size_t{image.width} * image.height;
  out.pixels.resize(count * 4);
  const std::uint8_t* s = image.pixels.data();
  std::uint8_t* d = out.pixels.data();
  for (std::size_t i = 0; i < count; ++i, d += 4) {
    switch (image.channels) {
      case 1: d[0] = d[1] = d[2] = s[i]; d[3] = 255; break;
      case 2: d[0] = d[1] = d[2] = s[i * 2]; d[3] = s[i * 2 + 1]; break;
      case 3: std::memcpy(d, s + i * 3, 3); d[3] = 255; break;
      default: d[0] = d[1] = d[2] = d[3] = 0; break;
    }
  }
  return out;
}

namespace detail {

Result<void> check_decode_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
  if (width == 0 || height == 0) return fail(fmt::format("Image has an empty size ({}x{} pixels)", width, height));
  // Each factor is below 2^32, so the first product fits; guard the second.
  const std::uint64_t pixels = width * height;
  // Dividing the limit rather than multiplying keeps the comparison from overflowing.
  if (pixels > MAX_DECODE_BYTES / bytes_per_pixel)
    return fail(fmt::format("Image of {}x{} pixels needs more than 512 MiB to decode", width, height));
  return {};
}

Result<Image> make_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
  if (auto ok = check_decode_size(width, height, channels); !ok) return tl::unexpected(ok.error());
  Image img{width, height, channels, {}};
  const std::size_t size = std::size_t{width} * height * channels;
  // A large picture's buffer is a fresh mapping: asked for in huge pages before the first touch,
  // it faults in 2 MiB at a time instead of page by page.
  img.pixels.reserve(size);
  memory::prefer_huge_pages(img.pixels.data(), size);
  // reserve came first so that data() already points at the final buffer; resize then zero-fills
  // it without moving it, and GIF decoding relies on those zeros for transparency.
  img.pixels.resize(size);
  return img;
}

// Scans first and returns unchanged at the first pixel that isn't opaque.
void drop_opaque_alpha(Image& image) {
  if (image.channels != 4) return;
  const std::size_t count = std::size_t{image.width} * image.height;
  for (std::size_t i = 0; i < count; ++i)
    if (image.pixels[i * 4 + 3] != 255) return;
  // Packing front to back works in place: each pixel's new place, i x 3, lies at or before its old
  // one, i x 4.
  for (std::size_t i = 0; i < count; ++i) std::memmove(&image.pixels[i * 3], &image.pixels[i * 4], 3);
  image.pixels.resize(count * 3);
  image.channels = 3;
}

}  // namespace detail
}  // namespace pagemint::image
