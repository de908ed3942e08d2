// TIFF through libtiff, read from memory; the first page, any layout libtiff can render as RGBA.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <tiffio.h>

#include "image/decoders.hpp"

namespace pagemint::image::detail {

namespace {

struct Source {
  std::span<const std::uint8_t> bytes;
  toff_t pos = 0;
  std::string error;
};

tmsize_t read_fn(thandle_t h, void* buf, tmsize_t len) {
  auto* s = static_cast<Source*>(h);
  if (len <= 0 || s->pos >= s->bytes.size()) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(len), static_cast<std::size_t>(s->bytes.size() - s->pos));
  std::memcpy(buf, s->bytes.data() + s->pos, n);
  s->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t write_fn(thandle_t, void*, tmsize_t) { return 0; }
toff_t seek_fn(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->bytes.size() : 0;
  s->pos = base + off;
  return s->pos;
}
int close_fn(thandle_t) { return 0; }
toff_t size_fn(thandle_t h) { return static_cast<Source*>(h)->bytes.size(); }
int map_fn(thandle_t, void**, toff_t*) { return 0; }
void unmap_fn(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* s = static_cast<Source*>(user);
  if (s->error.empty()) {
    char buf[256];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    s->error = buf;
  }
  return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// libtiff words a failed read by the row it had reached, which before the first row is 2^32 - 1;
// the reason is ours, and says what the file is.
std::string read_failure(const std::string& reason) {
  if (reason.empty() || reason.find("4294967295") != std::string::npos)
    return "Invalid TIFF data: the image data is damaged or cut short";
  return "Invalid TIFF data: " + reason;
}

using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The file's first directory as libtiff reads it; none when libtiff cannot open it.
TiffHandle open_tiff(Source& src) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), on_error, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), on_warning, &src);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(MAX_DECODE_BYTES));
  return TiffHandle(TIFFClientOpenExt("memory", "rm", &src, read_fn, write_fn, seek_fn, close_fn, size_fn, map_fn,
                                      unmap_fn, opts.get()));
}

std::uint16_t orientation_of(TIFF* tif) {
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  return orientation >= 1 && orientation <= 8 ? orientation : ORIENTATION_TOPLEFT;
}

}  // namespace

std::optional<TiffHeaderFacts> tiff_header(std::span<const std::uint8_t> bytes) {
  // A directory may name a tag twice, and only libtiff's own reading says which one counts, so
  // the size that the memory estimate uses is the decoder's.
  Source src{bytes, 0, {}};
  TiffHandle tif = open_tiff(src);
  if (!tif) return std::nullopt;
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
    return std::nullopt;
  return TiffHeaderFacts{w, h, static_cast<std::uint8_t>(orientation_of(tif.get()))};
}

Result<Image> decode_tiff(std::span<const std::uint8_t> bytes) {
  Source src{bytes, 0, {}};
  TiffHandle tif = open_tiff(src);
  auto invalid = [&](const char* what) {
    return fail(std::string("Invalid TIFF data: ") + (src.error.empty() ? what : src.error.c_str()));
  };
  if (!tif) return invalid("cannot be opened");
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
    return invalid("no image size");
  if (auto ok = check_decode_size(w, h, 4); !ok) return tl::unexpected(ok.error());
  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(tif.get(), emsg)) return fail(std::string("Unsupported TIFF layout: ") + emsg);
  auto img = make_image(w, h, 4);
  if (!img) return img;
  // Asked for the file's own orientation, libtiff hands the rows as stored; the turn (which it
  // would only mirror, never transpose) is applied afterwards like every other format's.
  const std::uint16_t orientation = orientation_of(tif.get());
  // libtiff renders packed 0xAABBGGRR words; on a little-endian host those are R, G, B, A bytes.
  auto* raster = reinterpret_cast<std::uint32_t*>(img->pixels.data());
  src.error.clear();
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster, orientation, 1)) return fail(read_failure(src.error));
  const std::size_t count = std::size_t{w} * h;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t v = raster[i];
    std::uint8_t* p = &img->pixels[i * 4];
    p[0] = static_cast<std::uint8_t>(TIFFGetR(v));
    p[1] = static_cast<std::uint8_t>(TIFFGetG(v));
    p[2] = static_cast<std::uint8_t>(TIFFGetB(v));
    p[3] = static_cast<std::uint8_t>(TIFFGetA(v));
    // libtiff hands alpha images back premultiplied; our images carry straight alpha.
    if (p[3] != 0 && p[3] != 255)
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + p[3] / 2u) / p[3]));
  }
  drop_opaque_alpha(*img);
  return apply_orientation(std::move(*img), static_cast<std::uint8_t>(orientation));
}

}  // namespace pagemint::image::detail
