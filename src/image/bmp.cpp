// BMP files and ICO icons: small readers of our own for the layouts found in practice
// (1, 4, 8 bit palettes, RLE4/RLE8, 16/24/32 bit with or without bit fields; icons with PNG or
// DIB entries and their AND masks).

#include <algorithm>
#include <array>
#include <bit>

#include <fmt/format.h>

#include "image/decoders.hpp"

namespace pagemint::image::detail {

namespace {

// Little-endian reads with no bounds check: the caller must already know that at+1 (or at+3) lies
// inside b.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

// One colour channel described by a bit mask of a 16- or 32-bit pixel.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    const int bits = std::countr_one(m >> shift);
    max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  }
  std::uint8_t get(std::uint32_t px) const {
    if (!mask) return 0;
    const std::uint64_t v = (px & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

// Compression codes as stored in the info header.
enum : std::uint32_t { bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3, bi_alphabitfields = 6 };

// Decodes a DIB: `dib` starts at its info header; `pixels_at` is the offset of the pixel array
// inside `dib`, or 0 for "right after the header, masks and palette" (icons). For icons the
// height covers the colour image and the AND mask.
Result<Image> decode_dib(std::span<const std::uint8_t> dib, std::size_t pixels_at, bool icon) {
  auto bad = [](std::string_view why) { return fail(fmt::format("Invalid BMP data: {}", why)); };
  if (dib.size() < 12) return bad("truncated header");
  // A 12-byte header holds 16-bit unsigned sizes; longer ones hold signed 32-bit sizes plus
  // compression and palette count. Sizes from 13 to 39 are refused.
  const std::uint32_t hsize = u32(dib, 0);
  if (hsize < 12 || hsize > dib.size()) return bad("truncated header");
  std::int64_t w = 0, h = 0;
  std::uint16_t bpp = 0;
  std::uint32_t compression = bi_rgb, colors_used = 0;
  std::array<std::uint32_t, 4> masks{};
  bool core = hsize < 40;
  if (core) {
    if (hsize != 12) return bad("unknown header");
    w = u16(dib, 4);
    h = u16(dib, 6);
    bpp = u16(dib, 10);
  } else {
    w = static_cast<std::int32_t>(u32(dib, 4));
    h = static_cast<std::int32_t>(u32(dib, 8));
    bpp = u16(dib, 14);
    compression = u32(dib, 16);
    colors_used = u32(dib, 32);
  }
  // pos moves past whatever follows the header (separate masks, then palette), so it ends where
  // the pixels begin when pixels_at is 0.
  std::size_t pos = hsize;
  // Compression 3 at 1 bit per pixel is the one-dimensional Huffman code of some writers, not
  // bit fields, which only 16- and 32-bit pixels carry.
  if (compression == bi_bitfields && bpp == 1) return bad("unsupported compression 3 at 1 bit per pixel (Huffman)");
  if ((compression == bi_bitfields || compression == bi_alphabitfields) && bpp != 16 && bpp != 32)
    return bad(fmt::format("unsupported compression {} at {} bits per pixel", compression, bpp));
  if (compression == bi_bitfields || compression == bi_alphabitfields) {
    // Headers of 52 bytes or more carry the masks at offset 40 (alpha at 52 when there is room);
    // shorter ones are followed by 3 or 4 separate masks.
    if (hsize >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = u32(dib, 40 + 4 * i);
      if (hsize >= 56) masks[3] = u32(dib, 52);
    } else {
      const int n = compression == bi_alphabitfields ? 4 : 3;
      if (dib.size() < pos + 4 * n) return bad("truncated bit fields");
      for (int i = 0; i < n; ++i) masks[i] = u32(dib, pos + 4 * i);
      pos += 4 * n;
    }
  } else if (compression != bi_rgb && compression != bi_rle8 && compression != bi_rle4) {
    return bad(fmt::format("unsupported compression {}", compression));
  } else if (hsize >= 56 && bpp == 32) {
    masks[3] = u32(dib, 52);
  }
  if ((compression == bi_rle8 && bpp != 8) || (compression == bi_rle4 && bpp != 4)) return bad("mismatched RLE depth");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return bad(fmt::format("unsupported bit depth {}", bpp));
  // A negative height means rows are stored top row first.
  const bool top_down = h < 0;
  if (top_down) h = -h;
  // An icon's stored height counts the colour rows and the AND mask rows, so only half of it is
  // the picture.
  if (icon) h /= 2;
  if (w <= 0 || h <= 0) return bad("empty size");
  if (auto ok = check_decode_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), 4); !ok)
    return tl::unexpected(ok.error());
  const auto width = static_cast<std::uint32_t>(w);
  const auto height = static_cast<std::uint32_t>(h);

  std::vector<std::array<std::uint8_t, 3>> palette;
  // Core entries are 3 bytes and the others 4, stored blue first and turned here into RGB. The
  // count is colors_used or 2^bpp, capped at 256 and at the entries the bytes really hold. For
  // example, 8 bits with colors_used 0 gives 256 entries, 1024 bytes.
  if (bpp <= 8) {
    const std::size_t entry = core ? 3 : 4;
    std::size_t count = colors_used ? colors_used : (1u << bpp);
    count = std::min<std::size_t>(count, 256);
    count = std::min(count, (dib.size() - std::min(dib.size(), pos)) / entry);
    for (std::size_t i = 0; i < count; ++i)
      palette.push_back({dib[pos + i * entry + 2], dib[pos + i * entry + 1], dib[pos + i * entry]});
    pos += count * entry;
    if (palette.empty()) return bad("missing palette");
  }
  if (pixels_at == 0) pixels_at = pos;
  if (pixels_at > dib.size()) return bad("truncated pixel data");
  const std::span<const std::uint8_t> data = dib.subspan(pixels_at);

  auto img = make_image(width, height, 4);
  if (!img) return img;
  auto put = [&](std::uint32_t x, std::uint32_t row, std::array<std::uint8_t, 3> c, std::uint8_t a) {
    const std::uint32_t y = top_down ? row : height - 1 - row;
    std::uint8_t* p = &img->pixels[(std::size_t{y} * width + x) * 4];
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
    p[3] = a;
  };
  // An index past the palette takes entry 0 rather than reading out of range.
  auto pal = [&](std::size_t i) { return i < palette.size() ? palette[i] : palette[0]; };

  // Rows are padded to whole 4-byte words: width 3 at 24 bits is 72 bits, (72+31)/32 = 3 words, 12
  // bytes.
  const std::size_t stride = ((std::size_t{width} * bpp + 31) / 32) * 4;
  bool alpha_seen = false;
  if (compression == bi_rle8 || compression == bi_rle4) {
    if (top_down) return bad("top-down RLE");
    std::size_t i = 0;
    std::uint32_t x = 0, row = 0;
    auto pixel = [&](std::size_t idx) {
      if (x < width) put(x, row, pal(idx), 255);
      ++x;
    };
    // Runs and moves that leave the picture are damage, not something to clip: what is left
    // would be drawn as streaks. A run of 4-bit pixels may fill the half byte past an odd row.
    const std::uint64_t row_end = std::uint64_t{width} + (compression == bi_rle4 && width % 2 ? 1 : 0);
    auto fits = [&](std::uint64_t n) { return x + n <= row_end; };
    // The loop stops when fewer than two bytes remain or every row is done. Count 0 escapes mean
    // end of line (0), end of picture (1) or a move (2); larger values start a literal run.
    while (i + 1 < data.size() && row < height) {
      const std::uint8_t count = data[i], value = data[i + 1];
      i += 2;
      if (count > 0) {
        if (!fits(count)) return bad("an RLE run goes past the end of its row");
        for (unsigned k = 0; k < count; ++k)
          pixel(compression == bi_rle8 ? value : (k % 2 == 0 ? value >> 4 : value & 0x0F));
      } else if (value == 0) {
        x = 0;
        ++row;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (i + 1 >= data.size()) break;
        if (std::uint64_t{x} + data[i] > width || std::uint64_t{row} + data[i + 1] > height)
          return bad("an RLE move leaves the picture");
        x += data[i];
        row += data[i + 1];
        i += 2;
      } else {
        // An RLE4 literal run of 5 pixels takes 3 bytes. The run is then padded to an even count,
        // so 3 advances by 4.
        const std::size_t nbytes = compression == bi_rle8 ? value : (value + 1u) / 2;
        if (i + nbytes > data.size()) return bad("truncated RLE data");
        if (!fits(value)) return bad("an RLE run goes past the end of its row");
        for (unsigned k = 0; k < value; ++k)
          pixel(compression == bi_rle8 ? data[i + k] : (k % 2 == 0 ? data[i + k / 2] >> 4 : data[i + k / 2] & 0x0F));
        i += (nbytes + 1) & ~std::size_t{1};
      }
    }
  } else {
    // The comparison divides rather than multiplying stride by height, which cannot overflow.
    if (data.size() / stride < height) return bad("truncated pixel data");
    const bool fields = compression == bi_bitfields || compression == bi_alphabitfields;
    // Without bit fields, 16-bit pixels are 5-5-5 and 32-bit pixels are BGRX. The alpha mask comes
    // from the header when one was read.
    if (!fields && bpp == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (!fields && bpp == 32) masks = {0xFF0000, 0xFF00, 0xFF, masks[3] ? masks[3] : 0xFF000000u};
    const Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
    for (std::uint32_t row = 0; row < height; ++row) {
      const std::uint8_t* s = data.data() + row * stride;
      for (std::uint32_t x = 0; x < width; ++x) {
        switch (bpp) {
          case 1: put(x, row, pal((s[x / 8] >> (7 - x % 8)) & 1), 255); break;
          case 4: put(x, row, pal((s[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F), 255); break;
          case 8: put(x, row, pal(s[x]), 255); break;
          case 24: put(x, row, {s[x * 3 + 2], s[x * 3 + 1], s[x * 3]}, 255); break;
          default: {
            const std::uint32_t px = bpp == 16 ? u16(data, row * stride + x * 2u) : u32(data, row * stride + x * 4u);
            const std::uint8_t av = a.mask ? a.get(px) : 255;
            alpha_seen |= av != 0;
            put(x, row, {r.get(px), g.get(px), b.get(px)}, av);
          }
        }
      }
    }
    // Many writers leave the fourth byte at 0 without meaning transparency.
    const bool alpha_meaningful = a.mask && alpha_seen;
    // An alpha mask that gave 0 for every pixel is treated as absent, and all pixels become
    // opaque.
    if (a.mask && !alpha_meaningful)
      for (std::size_t k = 3; k < img->pixels.size(); k += 4) img->pixels[k] = 255;
    // The AND mask is consulted only when the colour data gave no usable alpha.
    if (icon && !alpha_meaningful) {
      // The AND mask (1 bit per pixel, 1 = transparent) follows the colour rows.
      const std::size_t mstride = ((std::size_t{width} + 31) / 32) * 4;
      const std::size_t at = stride * height;
      // A truncated mask is skipped entirely, leaving the icon opaque.
      if (data.size() >= at && (data.size() - at) / mstride >= height) {
        for (std::uint32_t row = 0; row < height; ++row) {
          const std::uint8_t* m = data.data() + at + row * mstride;
          const std::uint32_t y = top_down ? row : height - 1 - row;
          for (std::uint32_t x = 0; x < width; ++x)
            if ((m[x / 8] >> (7 - x % 8)) & 1) img->pixels[(std::size_t{y} * width + x) * 4 + 3] = 0;
        }
      }
    }
  }
  drop_opaque_alpha(*img);
  return img;
}

}  // namespace

Result<Image> decode_bmp(std::span<const std::uint8_t> bytes) {
  // The file header is 14 bytes, and the pixel offset at byte 10 counts from the file start. It
  // must lie past that header and the shortest info header, and is made relative to the DIB by
  // subtracting 14.
  if (bytes.size() < 14 + 12) return fail("Invalid BMP data: truncated header");
  const std::uint32_t offset = u32(bytes, 10);
  if (offset < 14 + 12 || offset > bytes.size()) return fail("Invalid BMP data: bad pixel offset");
  return decode_dib(bytes.subspan(14), offset - 14, false);
}

// Each directory entry is 16 bytes, starting at byte 6. The key ranks by area, then by bit depth
// capped at 255: 256x256 at 32 bits gives (65536 << 8) | 32. The strict comparison keeps the first
// of equal entries. The return value is the offset of the chosen entry, not its index. Since every
// key is at least 256, a non-zero count always picks one.
std::size_t ico_best_entry(std::span<const std::uint8_t> ico, std::uint16_t count) {
  // A width or height byte of 0 means 256; the bit depth breaks ties.
  std::size_t best = 0;
  std::uint64_t best_key = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + i * 16;
    const std::uint64_t w = ico[e] ? ico[e] : 256, h = ico[e + 1] ? ico[e + 1] : 256;
    const std::uint64_t key = (w * h) << 8 | std::min<std::uint16_t>(u16(ico, e + 6), 255);
    if (key > best_key) {
      best_key = key;
      best = e;
    }
  }
  return best;
}

Result<Image> decode_ico(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 6) return fail("Invalid ICO data: truncated header");
  const std::uint16_t count = u16(bytes, 4);
  if (count == 0) return fail("Invalid ICO data: no images");
  if (bytes.size() < 6 + std::size_t{count} * 16) return fail("Invalid ICO data: truncated directory");
  const std::size_t best = ico_best_entry(bytes, count);
  const std::uint32_t size = u32(bytes, best + 8), offset = u32(bytes, best + 12);
  // The check is written as size > bytes.size() - offset so that offset + size cannot overflow.
  if (offset > bytes.size() || size > bytes.size() - offset) return fail("Invalid ICO data: entry out of range");
  const auto entry = bytes.subspan(offset, size);
  if (sniff_format(entry) == Format::png) return decode_png(entry);
  // DIB entries have no file header. Their pixels follow the palette directly, and their height
  // includes the AND mask.
  return decode_dib(entry, 0, true);
}

}  // namespace pagemint::image::detail
