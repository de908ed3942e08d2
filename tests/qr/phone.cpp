/*
 * Makes a phone photo of a printed code from the page render. It cuts the code's square out of the
 * page with a margin around it, and averages the cut down in blocks when the photo is smaller than
 * print. It then maps each photo pixel back through the turn and tilt to sample the page, and
 * applies light fall-off, shadow and paper tint. After that come defocus, shake, grey sensor noise
 * and a TurboJPEG encode. random_shot fixes every parameter from one seed, and decode_photo turns
 * the bytes back into RGB.
 */
#include "qr/phone.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include <fmt/format.h>

namespace pagemint::qr::testing_phone {

namespace {

constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }

// A float RGB picture.
struct Plane {
  // Pixels are stored row-major, three floats each, and at returns the first channel. For example,
  // (2, 1) in a width of 4 starts at (1*4+2)*3 = 18.
  int w = 0, h = 0;
  std::vector<float> px;  // 3 per pixel
  float* at(int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 3]; }
  const float* at(int x, int y) const { return &px[(static_cast<std::size_t>(y) * w + x) * 3]; }
};

// The page's square around the code, `margin` of its side on every side, averaged over q x q
// blocks (a phone's pixel gathers the light of several printed ones).
Plane cut_and_reduce(const image::Image& page, double left, double top, double side, double margin, int q,
                     double& origin_x, double& origin_y) {
  // The bounds are clamped to the page. For example, left 100, side 200 and margin 0.45 give x0 =
  // floor(100-90) = 10 and x1 = ceil(100+200+90) = 390.
  const int x0 = std::max(0, static_cast<int>(std::floor(left - margin * side)));
  const int y0 = std::max(0, static_cast<int>(std::floor(top - margin * side)));
  const int x1 = std::min(static_cast<int>(page.width), static_cast<int>(std::ceil(left + side + margin * side)));
  const int y1 = std::min(static_cast<int>(page.height), static_cast<int>(std::ceil(top + side + margin * side)));
  Plane out;
  // Integer division drops leftover page pixels at the right and bottom edges.
  out.w = std::max(1, (x1 - x0) / q);
  out.h = std::max(1, (y1 - y0) / q);
  out.px.assign(static_cast<std::size_t>(out.w) * out.h * 3, 0.0f);
  const std::size_t ch = page.channels;
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      float sum[3] = {0, 0, 0};
      for (int j = 0; j < q; ++j)
        for (int i = 0; i < q; ++i) {
          const std::uint8_t* p = &page.pixels[(static_cast<std::size_t>(y0 + y * q + j) * page.width + x0 + x * q + i) * ch];
          // On pages with fewer than three channels, channel 0 fills all three.
          for (int c = 0; c < 3; ++c) sum[c] += p[ch >= 3 ? c : 0];
        }
      for (int c = 0; c < 3; ++c) out.at(x, y)[c] = sum[c] / static_cast<float>(q * q);
    }
  // The origin is returned so callers can map page coordinates into the plane as (page - origin) /
  // q.
  origin_x = x0;
  origin_y = y0;
  return out;
}

// Samples bilinearly with pixel centres at +0.5, so x = 1.0 becomes 0.5: xi 0, fx 0.5, half of
// pixel 0 and half of pixel 1. Neighbours outside the plane count as white.
void sample(const Plane& p, double x, double y, float out[3]) {
  x -= 0.5;
  y -= 0.5;
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  const auto fx = static_cast<float>(x - xi), fy = static_cast<float>(y - yi);
  auto get = [&](int xx, int yy, int c) {
    if (xx < 0 || yy < 0 || xx >= p.w || yy >= p.h) return 255.0f;  // the page goes on, white
    return p.at(xx, yy)[c];
  };
  for (int c = 0; c < 3; ++c)
    out[c] = (get(xi, yi, c) * (1 - fx) + get(xi + 1, yi, c) * fx) * (1 - fy) +
             (get(xi, yi + 1, c) * (1 - fx) + get(xi + 1, yi + 1, c) * fx) * fy;
}

// Applies a separable blur with radius ceil(3*sigma) and weights normalised to sum 1. Sigma 1
// gives 7 taps. Pass 0 blurs rows from p into tmp, and pass 1 blurs columns from tmp back into p.
// Edge pixels are clamped.
void gaussian(Plane& p, double sigma) {
  if (sigma <= 0.05) return;
  const int r = static_cast<int>(std::ceil(3 * sigma));
  std::vector<float> k(static_cast<std::size_t>(2 * r + 1));
  float total = 0;
  for (int i = -r; i <= r; ++i) total += k[static_cast<std::size_t>(i + r)] = static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
  for (float& v : k) v /= total;
  Plane tmp = p;
  for (int pass = 0; pass < 2; ++pass) {
    const Plane& src = pass == 0 ? p : tmp;
    Plane& dst = pass == 0 ? tmp : p;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x)
        for (int c = 0; c < 3; ++c) {
          float s = 0;
          for (int i = -r; i <= r; ++i) {
            const int xx = std::clamp(pass == 0 ? x + i : x, 0, p.w - 1);
            const int yy = std::clamp(pass == 0 ? y : y + i, 0, p.h - 1);
            s += src.at(xx, yy)[c] * k[static_cast<std::size_t>(i + r)];
          }
          dst.at(x, y)[c] = s;
        }
  }
}

// Averages steps = ceil(length)+1 samples on a line centred on the pixel, with t running from
// -length/2 to +length/2. Length 2 gives t = -1, 0, 1. Reading from the copy src keeps finished
// pixels out of later ones. Since steps is at least 2, the divide by steps-1 is never zero.
void motion(Plane& p, double length, double deg) {
  if (length < 0.5) return;
  const int steps = static_cast<int>(std::ceil(length)) + 1;
  const double dx = std::cos(rad(deg)), dy = std::sin(rad(deg));
  const Plane src = p;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      float acc[3] = {0, 0, 0};
      for (int s = 0; s < steps; ++s) {
        const double t = (static_cast<double>(s) / (steps - 1) - 0.5) * length;
        float v[3];
        sample(src, x + 0.5 + t * dx, y + 0.5 + t * dy, v);
        for (int c = 0; c < 3; ++c) acc[c] += v[c];
      }
      for (int c = 0; c < 3; ++c) p.at(x, y)[c] = acc[c] / static_cast<float>(steps);
    }
}

}  // namespace

std::string Shot::describe() const {
  return fmt::format("turn {:.0f}, tilt {:.0f} about {:.0f}, {:.0f} px, defocus {:.1f}, shake {:.1f}, fall-off {:.2f}, "
                     "shadow {:.2f}, JPEG {}",
                     turn_deg, tilt_deg, tilt_axis_deg, code_px, defocus, motion_px, falloff, shadow, jpeg_quality);
}

Shot random_shot(std::uint32_t seed, double min_turn, double max_turn) {
  // The seed is mixed before seeding, and unsigned arithmetic wraps.
  std::mt19937 rng(seed * 2654435761u + 17u);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  Shot s;
  // The sign is drawn apart from the size, so either way the magnitude lies in [min_turn,
  // max_turn).
  s.turn_deg = uni(min_turn, max_turn) * (uni(0, 1) < 0.5 ? -1 : 1);
  s.tilt_deg = uni(0, 25);
  s.tilt_axis_deg = uni(0, 180);
  s.code_px = uni(120, 250);
  s.defocus = uni(0.4, 1.4);
  s.motion_px = uni(0, 1) < 0.5 ? uni(0.5, 3.0) : 0;
  s.motion_deg = uni(0, 180);
  s.falloff = uni(0.1, 0.35);
  s.shadow = uni(0, 1) < 0.5 ? uni(0.2, 0.45) : 0;
  s.shadow_angle_deg = uni(0, 360);
  s.shadow_offset = uni(-0.5, 0.5);
  s.noise = uni(1.5, 4.0);
  // Truncating values below 60.999 gives the whole numbers 40 to 60.
  s.jpeg_quality = static_cast<int>(uni(40, 60.999));
  // Paper from cool white to cream and yellowish grey, as different lights show it.
  const double warm = uni(0, 1);
  s.tint[0] = static_cast<std::uint8_t>(uni(225, 255));
  // Warmth lowers green by up to 18 and blue by up to 45 below red. For example, red 240 with warm
  // 0.5 gives 231 and 217. A red of at least 225 keeps both values above zero.
  s.tint[1] = static_cast<std::uint8_t>(s.tint[0] - warm * 18);
  s.tint[2] = static_cast<std::uint8_t>(s.tint[0] - warm * 45);
  return s;
}

std::vector<std::uint8_t> photograph(const image::Image& page, double left, double top, double side, const Shot& s) {
  // q is the page pixels per averaged block. Code_px 200 over a side of 600 gives k = 1/3 and q =
  // 3. When k >= 1, q stays 1.
  const double k = s.code_px / side;  // photo pixels per page pixel
  const int q = std::max(1, static_cast<int>(std::floor(1.0 / k)));
  double ox = 0, oy = 0;
  const Plane cut = cut_and_reduce(page, left, top, side, 0.45, q, ox, oy);
  // The square frame is 1.8 code sides wide and starts white, so pixels skipped below stay white.
  const int frame = static_cast<int>(std::ceil(s.code_px * 1.8));
  Plane photo;
  photo.w = photo.h = frame;
  photo.px.assign(static_cast<std::size_t>(frame) * frame * 3, 255.0f);

  const double cx = left + side / 2, cy = top + side / 2;  // the code's centre on the page
  const double d = 3.0 * s.code_px;                        // the camera's distance, in photo pixels
  const double tilt = rad(s.tilt_deg), axis = rad(s.tilt_axis_deg), turn = rad(s.turn_deg);
  const double half = frame / 2.0, corner = std::sqrt(2.0) * half;
  const double sa = std::cos(rad(s.shadow_angle_deg)), sb = std::sin(rad(s.shadow_angle_deg));
  for (int y = 0; y < frame; ++y)
    for (int x = 0; x < frame; ++x) {
      // Photo coordinates are taken relative to the frame's centre.
      const double px = x + 0.5 - half, py = y + 0.5 - half;
      // Into the tilt's frame, back through the projection, out of it, turned back, to the page.
      double a = px * std::cos(axis) + py * std::sin(axis);
      double b = -px * std::sin(axis) + py * std::cos(axis);
      // A non-positive den means the ray meets the tilted plane at or beyond its horizon, so that
      // pixel is left white.
      const double den = d * std::cos(tilt) - b * std::sin(tilt);
      if (den <= 1e-6) continue;
      const double bb = b * d / den;
      const double aa = a * (d + bb * std::sin(tilt)) / d;
      a = aa * std::cos(axis) - bb * std::sin(axis);
      b = aa * std::sin(axis) + bb * std::cos(axis);
      const double u = (a * std::cos(turn) + b * std::sin(turn)) / k;
      const double v = (-a * std::sin(turn) + b * std::cos(turn)) / k;
      float rgb[3];
      // The page position is carried into the reduced plane's coordinates through its origin and
      // block size.
      sample(cut, (cx + u - ox) / q, (cy + v - oy) / q, rgb);
      // Light falls off with the squared radius, reaching 1 - falloff at the frame's corners.
      float light = static_cast<float>(1.0 - s.falloff * (px * px + py * py) / (corner * corner));
      const double edge = px * sa + py * sb - s.shadow_offset * half;
      // Edge is the signed distance across the shadow line. The shadow ramps in over 10 pixels, so
      // edge 0 gives half the shadow.
      light *= static_cast<float>(1.0 - s.shadow * std::clamp(0.5 + edge / 10.0, 0.0, 1.0));
      for (int c = 0; c < 3; ++c) photo.at(x, y)[c] = rgb[c] * (static_cast<float>(s.tint[c]) / 255.0f) * light;
    }
  gaussian(photo, s.defocus);
  motion(photo, s.motion_px, s.motion_deg);

  // The noise is seeded from the shot, so the same shot gives the same photo.
  std::mt19937 rng(static_cast<std::uint32_t>(s.code_px * 1000 + s.turn_deg * 10 + 7));
  std::normal_distribution<float> noise(0.0f, static_cast<float>(s.noise));
  std::vector<std::uint8_t> rgb8(photo.px.size());
  for (std::size_t i = 0; i < photo.px.size(); i += 3) {
    // One sample per pixel is added to all three channels, which makes grey noise. The +0.5 rounds
    // to the nearest level.
    const float n = noise(rng);
    for (int c = 0; c < 3; ++c)
      rgb8[i + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::clamp(photo.px[i + static_cast<std::size_t>(c)] + n, 0.0f, 255.0f) + 0.5f);
  }

  // tjDestroy runs when tj leaves scope.
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> out;
  // Pitch 0 means tightly packed rows. Chroma is subsampled 4:2:0. If the handle or the encode
  // fails, the result is empty.
  if (tj && tjCompress2(tj.get(), rgb8.data(), frame, 0, frame, TJPF_RGB, &jpeg, &size, TJSAMP_420, s.jpeg_quality, 0) == 0)
    out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  return out;
}

// When decoding fails, an empty Image is returned.
image::Image decode_photo(const std::vector<std::uint8_t>& jpeg) {
  auto img = image::decode_image(jpeg);
  return img ? image::to_rgb(*img) : image::Image{};
}

}  // namespace pagemint::qr::testing_phone
