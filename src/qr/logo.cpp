#include "qr/logo.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "util/log.hpp"

namespace pagemint::qr {

namespace {

// Float to unsigned 32-bit by truncation, saturating: NaN and negatives give 0.
std::uint32_t to_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

std::uint8_t blend_channel(std::uint8_t target, std::uint8_t logo, float a) {
  const float v = std::round(static_cast<float>(target) * (1.0f - a) + static_cast<float>(logo) * a);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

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

Result<LogoOutcome> apply_logo(image::Image& qr_rgb, std::span<const std::uint8_t> logo_data,
                               std::optional<float> ratio, EccLevel level) {
  if (logo_data.size() > MAX_LOGO_BYTES)
    return fail(fmt::format("Logo data size ({:.2f} MB) exceeds maximum allowed size ({:.2f} MB)",
                            static_cast<double>(logo_data.size()) / 1048576.0,
                            static_cast<double>(MAX_LOGO_BYTES) / 1048576.0));
  LogoOutcome outcome;
  outcome.ratio_used = clamp_logo_ratio(ratio, level);
  auto logo = image::decode_image(logo_data);
  if (!logo) {
    log::warn(LOG_TARGET, "Failed to load logo image: " + logo.error().message);
    return outcome;
  }
  qr_rgb = overlay_logo(qr_rgb, *logo, outcome.ratio_used);
  outcome.applied = true;
  return outcome;
}

image::Image overlay_logo(const image::Image& qr_rgb, const image::Image& logo_any, float ratio) {
  image::Image out = qr_rgb;
  const std::uint32_t w = qr_rgb.width;
  const std::uint32_t h = qr_rgb.height;
  const image::Image logo = image::to_rgba(logo_any);
  const std::uint32_t side = to_u32(static_cast<float>(std::min(w, h)) * ratio);
  const float aspect = static_cast<float>(logo.width) / static_cast<float>(logo.height);
  std::uint32_t nw = 0;
  std::uint32_t nh = 0;
  if (aspect >= 1.0f) {
    nw = side;
    nh = to_u32(static_cast<float>(side) / aspect);
  } else {
    nw = to_u32(aspect * static_cast<float>(side));
    nh = side;
  }
  if (logo.width == 0 || logo.height == 0 || nw == 0 || nh == 0) return out;  // nothing visible to draw

  image::Image scaled;
  if (logo.width == nw && logo.height == nh) {
    scaled = logo;
  } else {
    auto r = image::resize_lanczos3(logo, nw, nh);
    if (!r) return out;  // cannot happen below the QR size cap; keep the code scannable
    scaled = std::move(*r);
  }

  const std::int64_t x0 = std::max<std::int64_t>(0, std::int64_t{w / 2} - std::int64_t{nw / 2});
  const std::int64_t y0 = std::max<std::int64_t>(0, std::int64_t{h / 2} - std::int64_t{nh / 2});
  for (std::uint32_t v = 0; v < nh; ++v) {
    const std::int64_t ty = y0 + v;
    if (ty >= h) break;
    for (std::uint32_t u = 0; u < nw; ++u) {
      const std::int64_t tx = x0 + u;
      if (tx >= w) break;
      const std::uint8_t* p = &scaled.pixels[(std::size_t{v} * nw + u) * 4];
      std::uint8_t* t = &out.pixels[(static_cast<std::size_t>(ty) * w + static_cast<std::size_t>(tx)) * 3];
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
  return out;
}

}  // namespace pagemint::qr
