/*
 * Generates test pictures and encodes them as JPEG, lossless WebP, GIF, TIFF, BMP and ICO bytes,
 * all held in memory. pattern and quadrants make the pixel data; the writers pass it to turbojpeg,
 * libwebp, giflib or libtiff, or build little-endian headers by hand. The BMP writers share
 * info_header and with_file_header, and both ICO writers wrap their payload with icon_dir. libtiff
 * writes into a MemFile through the mem_* callbacks. with_exif_orientation splices an Exif segment
 * into an existing JPEG.
 */
#include "image/fixtures.hpp"

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include <gif_lib.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>

namespace pagemint::image::testing_fixtures {

namespace {

// Little-endian, low byte first; put32 writes the low 16-bit half, then the high half.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Fields of a BITMAPINFOHEADER in order: header size, width, height, one plane, bits per pixel,
// compression, image size 0, 2835 pixels per metre on each axis, colours used, important colours
// 0. That is 40 bytes; a caller that passes a larger hsize pads the rest itself. A negative height
// keeps its two's-complement bits through the cast.
Bytes info_header(std::uint32_t hsize, std::int32_t w, std::int32_t h, std::uint16_t bpp, std::uint32_t compression,
                  std::uint32_t colors) {
  Bytes b;
  put32(b, hsize);
  put32(b, static_cast<std::uint32_t>(w));
  put32(b, static_cast<std::uint32_t>(h));
  put16(b, 1);
  put16(b, bpp);
  put32(b, compression);
  put32(b, 0);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, colors);
  put32(b, 0);
  return b;
}

// Adds the 14-byte file header: total size, a reserved 0, then the pixel-data offset counted from
// the start of the file. For write_bmp8 with three colours: 14 + 40 + 12 = 66.
Bytes with_file_header(const Bytes& dib, std::uint32_t pixel_offset_in_dib) {
  Bytes b{'B', 'M'};
  put32(b, static_cast<std::uint32_t>(14 + dib.size()));
  put32(b, 0);
  put32(b, 14 + pixel_offset_in_dib);
  b.insert(b.end(), dib.begin(), dib.end());
  return b;
}

// Address of pixel (x, y) in row-major, channel-interleaved storage.
const std::uint8_t* px(const Image& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(std::size_t{y} * img.width + x) * img.channels];
}

}  // namespace

// Per pixel: first channel 40x + 7; with three or more channels, then 60y + 3 and 200 - 20x - 10y;
// with 2 or 4 channels, an alpha of 0 in column 0, else 255 - 30y. The casts wrap values modulo
// 256. Example: pixel (1, 2) with four channels is 47, 123, 160, 195. Column 0 is therefore always
// fully transparent when alpha is present.
Image pattern(std::uint32_t w, std::uint32_t h, std::uint8_t ch) {
  Image img{w, h, ch, {}};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      img.pixels.push_back(static_cast<std::uint8_t>(40 * x + 7));
      if (ch >= 3) {
        img.pixels.push_back(static_cast<std::uint8_t>(60 * y + 3));
        img.pixels.push_back(static_cast<std::uint8_t>(200 - 20 * x - 10 * y));
      }
      if (ch == 2 || ch == 4) img.pixels.push_back(static_cast<std::uint8_t>(x == 0 ? 0 : 255 - 30 * y));
    }
  return img;
}

// Expects tightly packed RGB. A pitch of 0 lets turbojpeg derive the row size from the width and
// TJPF_RGB, and 4:4:4 keeps full-resolution chroma. turbojpeg's output buffer is copied, then
// released with tjFree.
Bytes write_jpeg(const Image& rgb, int quality, bool progressive) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj, rgb.pixels.data(), static_cast<int>(rgb.width), 0, static_cast<int>(rgb.height), TJPF_RGB, &out,
                  &size, TJSAMP_444, quality, progressive ? TJFLAG_PROGRESSIVE : 0) != 0)
    throw std::runtime_error(tjGetErrorStr2(tj));
  Bytes b(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return b;
}

// Four channels use the RGBA encoder; any other channel count goes to the RGB encoder. The stride
// is width times channels.
Bytes write_webp_lossless(const Image& img) {
  std::uint8_t* out = nullptr;
  const int stride = static_cast<int>(img.width * img.channels);
  const std::size_t n = img.channels == 4
                            ? WebPEncodeLosslessRGBA(img.pixels.data(), static_cast<int>(img.width),
                                                     static_cast<int>(img.height), stride, &out)
                            : WebPEncodeLosslessRGB(img.pixels.data(), static_cast<int>(img.width),
                                                    static_cast<int>(img.height), stride, &out);
  Bytes b(out, out + n);
  WebPFree(out);
  return b;
}

// Index 0 is reserved: pixels equal to transparent_rgb get it, and every other colour gets the
// next index in first-seen order starting at 1. The table is then padded to a power of two.
// Example: the 5 x 3 pattern has 15 distinct colours, plus the reserved entry makes 16, so bits
// ends at 4.
Bytes write_gif(const Image& rgb, bool interlace, const std::uint8_t* transparent_rgb) {
  std::map<std::uint32_t, int> index;
  std::vector<GifColorType> colors;
  std::vector<GifByteType> pixels;
  const int transparent = 0;  // index 0 is kept for transparency
  colors.push_back({0, 0, 0});
  for (std::uint32_t y = 0; y < rgb.height; ++y)
    for (std::uint32_t x = 0; x < rgb.width; ++x) {
      const std::uint8_t* p = px(rgb, x, y);
      if (transparent_rgb && std::memcmp(p, transparent_rgb, 3) == 0) {
        pixels.push_back(transparent);
        continue;
      }
      // Packs R, G, B into 24 bits so the map can find repeated colours.
      const std::uint32_t key = p[0] << 16 | p[1] << 8 | p[2];
      auto [it, fresh] = index.try_emplace(key, static_cast<int>(colors.size()));
      if (fresh) colors.push_back({p[0], p[1], p[2]});
      pixels.push_back(static_cast<GifByteType>(it->second));
    }
  int bits = 1;
  while ((1u << bits) < colors.size()) ++bits;
  colors.resize(1u << bits, GifColorType{0, 0, 0});
  Bytes out;
  int err = 0;
  // The capture-free callback appends each encoded chunk to the Bytes passed as UserData.
  GifFileType* gif = EGifOpen(&out,
                              [](GifFileType* g, const GifByteType* data, int len) {
                                auto* o = static_cast<Bytes*>(g->UserData);
                                o->insert(o->end(), data, data + len);
                                return len;
                              },
                              &err);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
  // Selects GIF89a, which the graphics control extension needs.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(rgb.width), static_cast<int>(rgb.height), bits, 0, map);
  if (transparent_rgb) {
    // Packed byte 1 sets the transparent-colour flag, followed by a zero delay and transparent
    // index 0.
    GifByteType gce[4] = {1, 0, 0, transparent};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
  }
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(rgb.width), static_cast<int>(rgb.height), interlace, nullptr);
  std::vector<std::uint32_t> order;
  // Lines are emitted in the four interlace passes: every 8th row from 0, every 8th from 4, every
  // 4th from 2, every 2nd from 1. For 11 rows that gives 0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9.
  if (interlace) {
    for (std::uint32_t y = 0; y < rgb.height; y += 8) order.push_back(y);
    for (std::uint32_t y = 4; y < rgb.height; y += 8) order.push_back(y);
    for (std::uint32_t y = 2; y < rgb.height; y += 4) order.push_back(y);
    for (std::uint32_t y = 1; y < rgb.height; y += 2) order.push_back(y);
  } else {
    for (std::uint32_t y = 0; y < rgb.height; ++y) order.push_back(y);
  }
  for (std::uint32_t y : order) EGifPutLine(gif, &pixels[std::size_t{y} * rgb.width], static_cast<int>(rgb.width));
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// The screen has no global table. Each frame, read as three channels, gets its own local table,
// with indices from 0 in first-seen order. It is placed at (left, top), and its map is freed once
// its lines are written.
Bytes write_gif_frames(std::uint32_t sw, std::uint32_t sh, const std::vector<GifFrame>& frames) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out,
                              [](GifFileType* g, const GifByteType* data, int len) {
                                auto* o = static_cast<Bytes*>(g->UserData);
                                o->insert(o->end(), data, data + len);
                                return len;
                              },
                              &err);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(sw), static_cast<int>(sh), 8, 0, nullptr);
  for (const GifFrame& f : frames) {
    // A local table per frame: each frame's distinct colours in order.
    std::vector<GifColorType> colors;
    std::vector<GifByteType> idx;
    std::map<std::uint32_t, int> index;
    for (std::size_t i = 0; i < f.rgb.pixels.size(); i += 3) {
      const std::uint32_t key = f.rgb.pixels[i] << 16 | f.rgb.pixels[i + 1] << 8 | f.rgb.pixels[i + 2];
      auto [it, fresh] = index.try_emplace(key, static_cast<int>(colors.size()));
      if (fresh) colors.push_back({f.rgb.pixels[i], f.rgb.pixels[i + 1], f.rgb.pixels[i + 2]});
      idx.push_back(static_cast<GifByteType>(it->second));
    }
    int bits = 1;
    while ((1u << bits) < colors.size()) ++bits;
    colors.resize(1u << bits, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    EGifPutImageDesc(gif, static_cast<int>(f.left), static_cast<int>(f.top), static_cast<int>(f.rgb.width),
                     static_cast<int>(f.rgb.height), false, map);
    for (std::uint32_t y = 0; y < f.rgb.height; ++y)
      EGifPutLine(gif, &idx[std::size_t{y} * f.rgb.width], static_cast<int>(f.rgb.width));
    GifFreeMapObject(map);
  }
  EGifCloseFile(gif, &err);
  return out;
}

namespace {
// Growable buffer behind libtiff's client I/O. pos may sit beyond the end after a seek.
struct MemFile {
  Bytes data;
  toff_t pos = 0;
};
// Returns fewer bytes than asked near the end, and 0 when pos is at or past it.
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  const std::size_t avail = f->pos < f->data.size() ? f->data.size() - f->pos : 0;
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), avail);
  std::memcpy(buf, f->data.data() + f->pos, k);
  f->pos += k;
  return static_cast<tmsize_t>(k);
}
// Grows data to cover the write; resize zero-fills any gap left by a seek past the end.
tmsize_t mem_write(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos + static_cast<std::size_t>(n) > f->data.size()) f->data.resize(f->pos + static_cast<std::size_t>(n));
  std::memcpy(f->data.data() + f->pos, buf, static_cast<std::size_t>(n));
  f->pos += static_cast<std::size_t>(n);
  return n;
}
// Any whence other than SEEK_CUR or SEEK_END counts from 0.
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  f->pos = (whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data.size() : 0) + off;
  return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
// Returning 0 reports no mapping, so libtiff falls back to the read callback.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}
}  // namespace

// The Exif body is a TIFF structure in the chosen byte order with one directory of two entries:
// Make, whose "cam" plus NUL fits in the four-byte value field, and Orientation, a SHORT
// left-justified in its field. The APP1 length is always big-endian and counts itself but not the
// marker. Here the TIFF part is 38 bytes and the segment 48, so the length is 46.
Bytes with_exif_orientation(const Bytes& jpeg, std::uint16_t orientation, bool big_endian) {
  Bytes tiff;
  auto put = [&](std::uint32_t v, int n) {
    for (int k = 0; k < n; ++k)
      tiff.push_back(static_cast<std::uint8_t>(v >> (big_endian ? 8 * (n - 1 - k) : 8 * k)));
  };
  tiff.push_back(big_endian ? 'M' : 'I');
  tiff.push_back(big_endian ? 'M' : 'I');
  put(42, 2), put(8, 4);               // header, first directory at 8
  put(2, 2);                           // two entries
  put(0x010F, 2), put(2, 2), put(4, 4);  // Make, ASCII, 4 bytes in place
  tiff.insert(tiff.end(), {'c', 'a', 'm', 0});
  put(0x0112, 2), put(3, 2), put(1, 4);  // Orientation, SHORT, one value
  put(orientation, 2), put(0, 2);
  put(0, 4);                           // no next directory
  Bytes app1{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  const std::size_t len = app1.size() - 2;
  app1[2] = static_cast<std::uint8_t>(len >> 8);
  app1[3] = static_cast<std::uint8_t>(len);
  // The segment goes directly after the SOI marker, ahead of everything else in the file.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Top-left red, top-right green, bottom-left blue, bottom-right black. The split is at width / 2
// and height / 2, so an odd width of 5 gives 2 left columns and 3 right ones.
Image quadrants(std::uint32_t width, std::uint32_t height) {
  Image img{width, height, 3, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool right = x >= width / 2, bottom = y >= height / 2;
      const std::uint8_t c[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
      std::memcpy(&img.pixels[(std::size_t{y} * width + x) * 3], c[(bottom ? 2 : 0) + (right ? 1 : 0)], 3);
    }
  return img;
}

// Writes uncompressed, contiguous samples in a single strip holding every row. A fourth channel is
// declared as unassociated alpha, and the orientation tag is written only when it differs from 1.
// Rows are written top to bottom. TIFFClose flushes the directory into f, so f.data is complete
// only after it.
Bytes write_tiff(const Image& img, std::uint16_t orientation) {
  MemFile f;
  TIFF* t = TIFFClientOpen("mem", "w", &f, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, img.channels);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, img.height);
  if (orientation != 1) TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  if (img.channels == 4) {
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  for (std::uint32_t y = 0; y < img.height; ++y)
    TIFFWriteScanline(t, const_cast<std::uint8_t*>(px(img, 0, y)), y, 0);
  TIFFClose(t);
  return f.data;
}

// Rows are padded to four bytes: a width of 5 gives 15 bytes and a stride of 16. Pixels are stored
// BGR. Rows run bottom-up unless top_down, which is signalled by a negative height.
Bytes write_bmp24(const Image& rgb, bool top_down) {
  const std::uint32_t stride = (rgb.width * 3 + 3) & ~3u;
  Bytes dib = info_header(40, static_cast<std::int32_t>(rgb.width),
                          top_down ? -static_cast<std::int32_t>(rgb.height) : static_cast<std::int32_t>(rgb.height), 24,
                          0, 0);
  for (std::uint32_t r = 0; r < rgb.height; ++r) {
    const std::uint32_t y = top_down ? r : rgb.height - 1 - r;
    for (std::uint32_t x = 0; x < rgb.width; ++x) {
      const std::uint8_t* p = px(rgb, x, y);
      dib.insert(dib.end(), {p[2], p[1], p[0]});
    }
    dib.resize(dib.size() + stride - rgb.width * 3, 0);
  }
  return with_file_header(dib, 40);
}

// A 108-byte header with compression 3: the R, G, B and A masks follow the 40 standard bytes, and
// the rest is zeroed. Four bytes per pixel need no row padding; rows run bottom-up in BGRA order.
Bytes write_bmp32(const Image& rgba) {
  Bytes dib = info_header(108, static_cast<std::int32_t>(rgba.width), static_cast<std::int32_t>(rgba.height), 32, 3, 0);
  put32(dib, 0x00FF0000);
  put32(dib, 0x0000FF00);
  put32(dib, 0x000000FF);
  put32(dib, 0xFF000000);
  dib.resize(108, 0);
  for (std::uint32_t r = 0; r < rgba.height; ++r)
    for (std::uint32_t x = 0; x < rgba.width; ++x) {
      const std::uint8_t* p = px(rgba, x, rgba.height - 1 - r);
      dib.insert(dib.end(), {p[2], p[1], p[0], p[3]});
    }
  return with_file_header(dib, 108);
}

// The palette lists colours in first-seen order as BGRx. Each row holds one index byte per pixel
// and is padded to four bytes. Pixel data starts after the header and 4 bytes per colour.
Bytes write_bmp8(const Image& rgb) {
  std::map<std::uint32_t, std::uint8_t> index;
  Bytes palette;
  for (std::size_t i = 0; i < rgb.pixels.size(); i += 3) {
    const std::uint32_t key = rgb.pixels[i] << 16 | rgb.pixels[i + 1] << 8 | rgb.pixels[i + 2];
    if (index.try_emplace(key, static_cast<std::uint8_t>(index.size())).second)
      palette.insert(palette.end(), {rgb.pixels[i + 2], rgb.pixels[i + 1], rgb.pixels[i], 0});
  }
  const auto colors = static_cast<std::uint32_t>(index.size());
  Bytes dib = info_header(40, static_cast<std::int32_t>(rgb.width), static_cast<std::int32_t>(rgb.height), 8, 0, colors);
  dib.insert(dib.end(), palette.begin(), palette.end());
  const std::uint32_t stride = (rgb.width + 3) & ~3u;
  for (std::uint32_t r = 0; r < rgb.height; ++r) {
    for (std::uint32_t x = 0; x < rgb.width; ++x) {
      const std::uint8_t* p = px(rgb, x, rgb.height - 1 - r);
      dib.push_back(index[p[0] << 16 | p[1] << 8 | p[2]]);
    }
    dib.resize(dib.size() + stride - rgb.width, 0);
  }
  return with_file_header(dib, 40 + colors * 4);
}

namespace {
// Writes the icon directory: reserved 0, type 1, one image. It is followed by one 16-byte entry:
// width and height as their low byte, zero colour count and reserved byte, one plane, bpp, payload
// size and offset 22 (6 + 16).
Bytes icon_dir(std::uint32_t w, std::uint32_t h, std::uint16_t bpp, const Bytes& entry) {
  Bytes b;
  put16(b, 0);
  put16(b, 1);
  put16(b, 1);
  b.push_back(static_cast<std::uint8_t>(w & 0xFF));
  b.push_back(static_cast<std::uint8_t>(h & 0xFF));
  b.push_back(0);
  b.push_back(0);
  put16(b, 1);
  put16(b, bpp);
  put32(b, static_cast<std::uint32_t>(entry.size()));
  put32(b, 22);
  b.insert(b.end(), entry.begin(), entry.end());
  return b;
}
}  // namespace

// The header height is doubled because the DIB holds the colour rows and then an AND mask of the
// same height. hidden is read top-down and row-major, but both parts are written bottom-up.
Bytes write_ico_dib24(const Image& rgb, const std::vector<std::uint8_t>& hidden) {
  Bytes dib = info_header(40, static_cast<std::int32_t>(rgb.width), static_cast<std::int32_t>(rgb.height * 2), 24, 0, 0);
  const std::uint32_t stride = (rgb.width * 3 + 3) & ~3u;
  for (std::uint32_t r = 0; r < rgb.height; ++r) {
    for (std::uint32_t x = 0; x < rgb.width; ++x) {
      const std::uint8_t* p = px(rgb, x, rgb.height - 1 - r);
      dib.insert(dib.end(), {p[2], p[1], p[0]});
    }
    dib.resize(dib.size() + stride - rgb.width * 3, 0);
  }
  // The mask is one bit per pixel, most significant bit first, with each row padded to 32 bits; a
  // width of 5 needs 4 bytes. A set bit marks the pixel transparent.
  const std::uint32_t mstride = ((rgb.width + 31) / 32) * 4;
  for (std::uint32_t r = 0; r < rgb.height; ++r) {
    Bytes row(mstride, 0);
    const std::uint32_t y = rgb.height - 1 - r;
    for (std::uint32_t x = 0; x < rgb.width; ++x)
      if (hidden[std::size_t{y} * rgb.width + x]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    dib.insert(dib.end(), row.begin(), row.end());
  }
  return icon_dir(rgb.width, rgb.height, 24, dib);
}

// The PNG encoding is stored as the icon's payload unchanged.
Bytes write_ico_png(const Image& img) {
  auto png = encode_png(img);
  return icon_dir(img.width, img.height, 32, *png);
}

}  // namespace pagemint::image::testing_fixtures
