// JPEG through libjpeg-turbo's TurboJPEG interface.

#include <cstdint>
#include <memory>

#include <turbojpeg.h>

#include "image/decoders.hpp"

namespace pagemint::image::detail {

namespace {
struct TjDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};

// True when the first frame header is progressive (SOF2, SOF6, SOF10, SOF14): such files are
// decoded through a whole-image buffer of 16-bit coefficients besides the pixels.
bool progressive(std::span<const std::uint8_t> b) {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return false;
    const std::uint8_t m = b[i + 1];
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
    i += 2 + (std::size_t{b[i + 2]} << 8 | b[i + 3]);
  }
  return false;
}
}  // namespace

// The decoder's reduced scale (1/2 or smaller) that gives the smallest image still at least
// twice min_width x min_height, so the resampler after it still has real work to smooth; 1/1
// when none does.
tjscalingfactor reduced_scale(int width, int height, std::uint32_t min_width, std::uint32_t min_height) {
  tjscalingfactor best{1, 1};
  if (min_width == 0 || min_height == 0) return best;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  std::uint64_t best_area = std::uint64_t(width) * std::uint64_t(height);
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num * 2 > f.denom) continue;
    const auto w = static_cast<std::uint64_t>(TJSCALED(width, f));
    const auto h = static_cast<std::uint64_t>(TJSCALED(height, f));
    if (w < 2 * std::uint64_t{min_width} || h < 2 * std::uint64_t{min_height}) continue;
    if (w * h < best_area) {
      best = f;
      best_area = w * h;
    }
  }
  return best;
}

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint32_t min_width, std::uint32_t min_height) {
  std::unique_ptr<void, TjDeleter> tj(tjInitDecompress());
  if (!tj) return fail("JPEG decoder could not be created");
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &subsamp,
                          &colorspace) != 0)
    return fail(std::string("Invalid JPEG data: ") + tjGetErrorStr2(tj.get()));
  if (w <= 0 || h <= 0) return fail("Invalid JPEG data: empty size");
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  // Pixels, plus up to 2 bytes per sample of 3 or 4 components for a progressive file. The
  // limit is that of the whole image, also when it is decoded at a reduced scale.
  const std::uint64_t per_pixel = (cmyk ? 4 : 3) * (progressive(bytes) ? 3 : 1);
  if (auto ok = check_decode_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), per_pixel); !ok)
    return tl::unexpected(ok.error());
  const tjscalingfactor scale = reduced_scale(w, h, min_width, min_height);
  const int sw = TJSCALED(w, scale);
  const int sh = TJSCALED(h, scale);
  auto img = make_image(static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh), cmyk ? 4 : 3);
  if (!img) return img;
  w = sw;
  h = sh;
  const int flags = TJFLAG_ACCURATEDCT;
  if (tjDecompress2(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), img->pixels.data(), w, 0, h,
                    cmyk ? TJPF_CMYK : TJPF_RGB, flags) != 0 &&
      tjGetErrorCode(tj.get()) == TJERR_FATAL)
    return fail(std::string("Invalid JPEG data: ") + tjGetErrorStr2(tj.get()));
  if (cmyk) {
    // The CMYK JPEGs in circulation store inverted values (0 = full ink), so multiply directly.
    const std::size_t count = std::size_t{img->width} * img->height;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = &img->pixels[i * 4];
      const unsigned k = p[3];
      const std::uint8_t r = static_cast<std::uint8_t>((p[0] * k + 127) / 255);
      const std::uint8_t g = static_cast<std::uint8_t>((p[1] * k + 127) / 255);
      const std::uint8_t b = static_cast<std::uint8_t>((p[2] * k + 127) / 255);
      img->pixels[i * 3] = r;
      img->pixels[i * 3 + 1] = g;
      img->pixels[i * 3 + 2] = b;
    }
    img->pixels.resize(count * 3);
    img->channels = 3;
  }
  return img;
}

}  // namespace pagemint::image::detail
