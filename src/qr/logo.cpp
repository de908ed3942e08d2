/*
 * Decodes a logo's bytes, clamps its size ratio to the error-correction level's range, and blends
 * the logo by its alpha into the middle of a QR image. apply_logo runs prepare_logo (size check,
 * clamp, decode) and then blend_logo; overlay_logo does the same blend on a copy. place works out
 * the scaled size and clipped position that both logo_box and blend_logo use, so a reported box
 * matches the pixels drawn. Two thread_local caches, one for decoding and one for scaling, each
 * hold at most one logo, so repeated renders of the same logo on a thread skip that work.
 */
#include "qr/logo.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "util/log.hpp"

namespace pagemint::qr {

namespace {

// Float to unsigned 32-bit by truncation, saturating: NaN and negatives give 0.
std::uint32_t to_u32(float v) {
  // The negated test is true for NaN as well as for zero and negatives, so one check covers all
  // three.
  if (!(v > 0.0f)) return 0;
  // 4294967296 is 2^32, the first value outside uint32's range.
  if (v >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

std::uint8_t blend_channel(std::uint8_t target, std::uint8_t logo, float a) {
  // With target 0, logo 255 and a = 0.5, this gives round(127.5) = 128.
  const float v = std::round(static_cast<float>(target) * (1.0f - a) + static_cast<float>(logo) * a);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// Largest decoded or scaled logo a thread keeps for its next render (1000 x 1000 RGBA): a preview
// is drawn again for every change of colour or shape, with the same logo each time.
constexpr std::size_t KEPT_LOGO_BYTES = 4'000'000;

}  // namespace

void log_logo_advice(EccLevel level, bool has_logo) {
  if (has_logo && (level == EccLevel::L || level == EccLevel::M))
    log::warn(LOG_TARGET, "Logo embedding recommended with error correction 'Q' or 'H' for reliable scanning");
}

float logo_cap(EccLevel level) { return level == EccLevel::H ? MAX_LOGO_SIZE_RATIO_H : MAX_LOGO_SIZE_RATIO; }

float clamp_logo_ratio(std::optional<float> ratio, EccLevel level) {
  const float r = ratio.value_or(DEFAULT_LOGO_SIZE_RATIO);
  // std::max keeps its first argument when the second is NaN.
  return std::min(logo_cap(level), std::max(MIN_LOGO_SIZE_RATIO, r));
}

Result<PreparedLogo> prepare_logo(std::span<const std::uint8_t> logo_data, std::optional<float> ratio,
                                  EccLevel level) {
  // The size check runs before the cache lookup, so oversized data fails even when it matches the
  // kept bytes.
  if (logo_data.size() > MAX_LOGO_BYTES)
    return fail(fmt::format("Logo data size ({:.2f} MB) exceeds maximum allowed size ({:.2f} MB)",
                            static_cast<double>(logo_data.size()) / 1048576.0,
                            static_cast<double>(MAX_LOGO_BYTES) / 1048576.0));
  PreparedLogo prepared;
  // The ratio is set first so that a cache hit and a failed decode both still report it.
  prepared.ratio_used = clamp_logo_ratio(ratio, level);
  thread_local std::vector<std::uint8_t> kept_bytes;
  thread_local image::Image kept_image;
  // A hit needs byte-for-byte equal data; empty kept_bytes means nothing is kept.
  if (!kept_bytes.empty() && std::ranges::equal(kept_bytes, logo_data)) {
    prepared.image = kept_image;
    return prepared;
  }
  auto logo = image::decode_image(logo_data);
  if (!logo) {
    log::warn(LOG_TARGET, "Failed to load logo image: " + logo.error().message);
    // A decode failure is not an error: the result has no image, and the caller draws the code
    // without a logo.
    return prepared;
  }
  // The old entry is dropped before storing, so a logo too large to keep leaves the cache empty
  // rather than stale.
  kept_bytes.clear();
  kept_image = {};
  if (logo->pixels.size() <= KEPT_LOGO_BYTES) {
    kept_bytes.assign(logo_data.begin(), logo_data.end());
    kept_image = *logo;
  }
  prepared.image = std::move(*logo);
  return prepared;
}

Result<LogoOutcome> apply_logo(image::Image& qr, std::span<const std::uint8_t> logo_data,
                               std::optional<float> ratio, EccLevel level) {
  auto prepared = prepare_logo(logo_data, ratio, level);
  if (!prepared) return tl::unexpected(prepared.error());
  LogoOutcome outcome;
  outcome.ratio_used = prepared->ratio_used;
  // An undecodable logo leaves applied false while ratio_used is still reported.
  if (!prepared->image) return outcome;
  outcome.box = blend_logo(qr, *prepared->image, outcome.ratio_used);
  outcome.applied = true;
  return outcome;
}

image::Image overlay_logo(const image::Image& qr_rgb, const image::Image& logo, float ratio) {
  image::Image out = qr_rgb;
  blend_logo(out, logo, ratio);
  return out;
}

namespace {

struct Placement {
  std::uint32_t nw = 0, nh = 0;  // scaled logo size
  std::uint32_t x0 = 0, y0 = 0;  // its top-left pixel
  std::uint32_t bw = 0, bh = 0;  // the part inside the image
};

Placement place(std::uint32_t w, std::uint32_t h, const image::Image& logo_any, float ratio, std::int32_t dx,
                std::int32_t dy) {
  const float lw = static_cast<float>(logo_any.width);
  const float lh = static_cast<float>(logo_any.height);
  // For example, a 500x500 image at ratio 0.2 gives side 100, and a 200x100 logo (aspect 2) scales
  // to 100x50.
  const std::uint32_t side = to_u32(static_cast<float>(std::min(w, h)) * ratio);
  const float aspect = lw / lh;
  std::uint32_t nw = 0;
  std::uint32_t nh = 0;
  if (aspect >= 1.0f) {
    nw = side;
    nh = to_u32(static_cast<float>(side) / aspect);
  } else {
    nw = to_u32(aspect * static_cast<float>(side));
    nh = side;
  }
  // A logo without pixels scales to a fully transparent one: nothing to draw.
  if (logo_any.width == 0 || logo_any.height == 0 || nw == 0 || nh == 0) return {};
  Placement p;
  p.nw = nw;
  p.nh = nh;
  // Centring: w 500 and nw 100 give x0 = 250 - 50 = 200; the comparison keeps a logo wider than
  // the image from wrapping below zero.
  p.x0 = w / 2 >= nw / 2 ? w / 2 - nw / 2 : 0;
  p.y0 = h / 2 >= nh / 2 ? h / 2 - nh / 2 : 0;
  // The offset is clamped to 0..w, and bw below clips the width to what remains, so the loop never
  // writes past an edge.
  p.x0 = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{p.x0} + dx, 0, w));
  p.y0 = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{p.y0} + dy, 0, h));
  p.bw = std::min<std::uint32_t>(nw, w - std::min(w, p.x0));
  p.bh = std::min<std::uint32_t>(nh, h - std::min(h, p.y0));
  return p;
}

}  // namespace

LogoBox logo_box(std::uint32_t width, std::uint32_t height, const image::Image& logo, float ratio, std::int32_t dx,
                 std::int32_t dy) {
  const Placement p = place(width, height, logo, ratio, dx, dy);
  if (p.nw == 0) return {};
  return {p.x0, p.y0, p.bw, p.bh};
}

LogoBox blend_logo(image::Image& qr, const image::Image& logo_any, float ratio, std::int32_t dx, std::int32_t dy) {
  const std::uint32_t w = qr.width;
  const std::size_t ch = qr.channels;
  const Placement pl = place(w, qr.height, logo_any, ratio, dx, dy);
  const std::uint32_t nw = pl.nw, nh = pl.nh;
  // Images with fewer than 3 channels are left undrawn.
  if (nw == 0 || ch < 3) return {};

  // The last scaling, kept with the logo it came from.
  thread_local image::Image kept_source, kept_scaled;
  // Reuse needs the same source dimensions, channels and pixels, and the same target size.
  const bool same = kept_scaled.width == nw && kept_scaled.height == nh && kept_source.width == logo_any.width &&
                    kept_source.height == logo_any.height && kept_source.channels == logo_any.channels &&
                    kept_source.pixels == logo_any.pixels;
  image::Image scaled;
  if (same) {
    scaled = kept_scaled;
  } else if (logo_any.width == nw && logo_any.height == nh) {
    // At the target size no resampling is needed; converting to RGBA lets the loop read 4 bytes
    // per pixel.
    scaled = image::to_rgba(logo_any);
  } else {
    auto r = image::resize_lanczos3(logo_any, nw, nh);
    if (!r) return {};  // cannot happen below the QR size cap; keep the code scannable
    scaled = r->channels == 4 ? std::move(*r) : image::to_rgba(*r);
  }
  if (!same) {
    kept_source = {};
    kept_scaled = {};
    // The entry is kept only when both the source and the scaled image fit KEPT_LOGO_BYTES.
    if (logo_any.pixels.size() <= KEPT_LOGO_BYTES && scaled.pixels.size() <= KEPT_LOGO_BYTES) {
      kept_source = logo_any;
      kept_scaled = scaled;
    }
  }

  const std::uint32_t x0 = pl.x0, y0 = pl.y0, bw = pl.bw, bh = pl.bh;
  for (std::uint32_t v = 0; v < bh; ++v) {
    // The row stride is nw * 4 even when only bw columns are drawn.
    const std::uint8_t* p = &scaled.pixels[std::size_t{v} * nw * 4];
    std::uint8_t* t = &qr.pixels[(std::size_t{y0 + v} * w + x0) * ch];
    for (std::uint32_t u = 0; u < bw; ++u, p += 4, t += ch) {
      // Alpha 0 skips the pixel, 255 copies it, and anything else blends; only channels 0 to 2
      // change, so an RGBA target keeps its alpha.
      if (p[3] == 0) continue;
      if (p[3] == 255) {
        t[0] = p[0];
        t[1] = p[1];
        t[2] = p[2];
        continue;
      }
      const float a = static_cast<float>(p[3]) / 255.0f;
      for (int c = 0; c < 3; ++c) t[c] = blend_channel(t[c], p[c], a);
    }
  }
  // The returned box is the clipped part, which can be smaller than nw x nh.
  return {x0, y0, bw, bh};
}

}  // namespace pagemint::qr
