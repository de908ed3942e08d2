#pragma once
// Test logos drawn in memory, and an outside judge for traced SVGs: librsvg renders them back.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pagemint::testing_logos {

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct Logo {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, straight alpha

  Logo(std::uint32_t w, std::uint32_t h, Rgba fill) : width(w), height(h), pixels(std::size_t{w} * h * 4) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) set_at(i, fill);
  }
  void set_at(std::size_t i, Rgba c) {
    pixels[i] = c.r;
    pixels[i + 1] = c.g;
    pixels[i + 2] = c.b;
    pixels[i + 3] = c.a;
  }
  void set(std::uint32_t x, std::uint32_t y, Rgba c) { set_at((std::size_t{y} * width + x) * 4, c); }
  Rgba get(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  // Takes a shape out: alpha drops by the share of the pixel it covers (samples x samples points;
  // with 1 sample, pixels whose centre lies inside become fully transparent).
  void cut(const std::function<bool(double, double)>& inside, int samples = 1) {
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        int hits = 0;
        for (int sy = 0; sy < samples; ++sy)
          for (int sx = 0; sx < samples; ++sx)
            hits += inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples);
        if (!hits) continue;
        Rgba o = get(x, y);
        o.a = static_cast<std::uint8_t>(std::lround(o.a * (1.0 - double(hits) / (samples * samples))));
        set(x, y, o.a ? o : Rgba{0, 0, 0, 0});
      }
  }
  // Paints a shape given as an inside test in pixel units. With `samples` > 1 each pixel is
  // covered by samples x samples points and blended (anti-aliased); alpha is blended too.
  void paint(const std::function<bool(double, double)>& inside, Rgba c, int samples = 1) {
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        int hits = 0;
        for (int sy = 0; sy < samples; ++sy)
          for (int sx = 0; sx < samples; ++sx)
            hits += inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples);
        if (!hits) continue;
        double f = double(hits) / (samples * samples) * (c.a / 255.0);
        Rgba o = get(x, y);
        double oa = o.a / 255.0, na = f + oa * (1 - f);
        auto mix = [&](int src, int dst) {
          return static_cast<std::uint8_t>(std::lround(na > 0 ? (src * f + dst * oa * (1 - f)) / na : 0));
        };
        set(x, y, {mix(c.r, o.r), mix(c.g, o.g), mix(c.b, o.b), static_cast<std::uint8_t>(std::lround(na * 255))});
      }
  }
};

inline std::function<bool(double, double)> rect(double x0, double y0, double x1, double y1) {
  return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}
inline std::function<bool(double, double)> disc(double cx, double cy, double r) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r; };
}
inline std::function<bool(double, double)> ring(double cx, double cy, double r0, double r1) {
  return [=](double x, double y) {
    double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d >= r0 * r0 && d < r1 * r1;
  };
}
// A stroke of the given width between two points.
inline std::function<bool(double, double)> stroke(double ax, double ay, double bx, double by, double width) {
  return [=](double x, double y) {
    double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0);
    double px = ax + t * dx - x, py = ay + t * dy - y;
    return px * px + py * py < width * width / 4;
  };
}
inline std::function<bool(double, double)> triangle(double ax, double ay, double bx, double by, double cx, double cy) {
  return [=](double x, double y) {
    auto side = [&](double x0, double y0, double x1, double y1) { return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0); };
    double s0 = side(ax, ay, bx, by), s1 = side(bx, by, cx, cy), s2 = side(cx, cy, ax, ay);
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
  };
}

constexpr Rgba WHITE{255, 255, 255, 255}, CLEAR{0, 0, 0, 0};

// Flat colours: rectangles, discs and a triangle, no anti-aliasing. Scales with the size.
inline Logo flat_shapes(std::uint32_t size) {
  const double s = size / 256.0;
  Logo l(size, size, WHITE);
  l.paint(rect(20 * s, 20 * s, 120 * s, 90 * s), {220, 30, 40, 255});
  l.paint(disc(180 * s, 70 * s, 50 * s), {30, 90, 200, 255});
  l.paint(triangle(30 * s, 230 * s, 130 * s, 120 * s, 150 * s, 235 * s), {20, 160, 60, 255});
  l.paint(ring(190 * s, 185 * s, 25 * s, 50 * s), {250, 190, 20, 255});
  l.paint(rect(170 * s, 175 * s, 210 * s, 195 * s), {90, 40, 140, 255});
  return l;
}

// Letter-like strokes in black on white.
inline Logo glyphs(std::uint32_t size, int samples = 1) {
  const double s = size / 256.0;
  Logo l(size, size, WHITE);
  const Rgba ink{25, 25, 30, 255};
  // An A, an O, a T and an S-like zigzag, strokes about 14 px wide at 256.
  l.paint(stroke(20 * s, 200 * s, 55 * s, 50 * s, 14 * s), ink, samples);
  l.paint(stroke(55 * s, 50 * s, 90 * s, 200 * s, 14 * s), ink, samples);
  l.paint(stroke(35 * s, 140 * s, 75 * s, 140 * s, 12 * s), ink, samples);
  l.paint(ring(150 * s, 125 * s, 28 * s, 42 * s), ink, samples);
  l.paint(stroke(200 * s, 50 * s, 245 * s, 50 * s, 14 * s), ink, samples);
  l.paint(stroke(222 * s, 50 * s, 222 * s, 200 * s, 14 * s), ink, samples);
  l.paint(stroke(110 * s, 215 * s, 190 * s, 235 * s, 10 * s), {200, 20, 30, 255}, samples);
  return l;
}

// Anti-aliased shapes (4 x 4 samples per pixel) in several colours on a pale background.
inline Logo anti_aliased(std::uint32_t size) {
  const double s = size / 256.0;
  Logo l(size, size, {245, 240, 230, 255});
  l.paint(disc(90 * s, 100 * s, 60 * s), {200, 40, 60, 255}, 4);
  l.paint(disc(170 * s, 150 * s, 55 * s), {40, 60, 180, 255}, 4);
  l.paint(triangle(40 * s, 240 * s, 120 * s, 170 * s, 140 * s, 245 * s), {30, 140, 70, 255}, 4);
  l.paint(ring(190 * s, 60 * s, 20 * s, 34 * s), {30, 30, 30, 255}, 4);
  return l;
}

// Shapes on a fully transparent background with a hole through them, edges anti-aliased in alpha.
inline Logo on_transparent(std::uint32_t size) {
  const double s = size / 256.0;
  Logo l(size, size, CLEAR);
  l.paint(disc(128 * s, 128 * s, 90 * s), {20, 110, 190, 255}, 4);
  l.paint(ring(128 * s, 128 * s, 40 * s, 60 * s), {250, 250, 250, 255}, 4);
  l.cut(disc(128 * s, 128 * s, 20 * s), 4);
  return l;
}

// A smooth horizontal gradient with a vertical tint.
inline Logo gradient(std::uint32_t size) {
  Logo l(size, size, WHITE);
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x)
      l.set(x, y, {static_cast<std::uint8_t>(255 * x / size), static_cast<std::uint8_t>(60 + 120 * y / size), 120, 255});
  return l;
}

// Renders SVG text with librsvg at the given size into straight RGBA. Empty when librsvg refuses
// the document.
inline std::optional<std::vector<std::uint8_t>> render_svg(const std::string& svg, std::uint32_t w, std::uint32_t h) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) {
    g_clear_error(&error);
    return std::nullopt;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(w), double(h)};
  bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
  g_clear_error(&error);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t v;
      std::memcpy(&v, data + std::size_t(y) * stride + x * 4, 4);
      std::uint8_t a = v >> 24;
      auto un = [a](std::uint32_t c) { return static_cast<std::uint8_t>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0); };
      std::uint8_t* o = &out[(std::size_t{y} * w + x) * 4];
      o[0] = un((v >> 16) & 255);
      o[1] = un((v >> 8) & 255);
      o[2] = un(v & 255);
      o[3] = a;
    }
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (!ok) return std::nullopt;
  return out;
}

struct Fidelity {
  double agreement = 0;            // share of opaque source pixels that came back close
  std::size_t painted_clear = 0;   // fully transparent source pixels painted at least half
};

// Compares a rendering with its source: an opaque source pixel agrees when it came back nearly
// opaque and within 16 per channel of its colour reduced to 4 bits (the middle of its band).
inline Fidelity compare(const Logo& source, const std::vector<std::uint8_t>& rendered) {
  Fidelity f;
  std::size_t opaque = 0, close = 0;
  for (std::size_t i = 0; i < source.pixels.size(); i += 4) {
    const std::uint8_t* s = &source.pixels[i];
    const std::uint8_t* r = &rendered[i];
    if (s[3] == 0) {
      f.painted_clear += r[3] >= 128;
      continue;
    }
    if (s[3] != 255) continue;
    ++opaque;
    bool ok = r[3] >= 230;
    for (int c = 0; c < 3 && ok; ++c) ok = std::abs(int(r[c]) - int((s[c] & 0xF0) | 8)) <= 16;
    close += ok;
  }
  f.agreement = opaque ? double(close) / opaque : 1.0;
  return f;
}

}  // namespace pagemint::testing_logos
