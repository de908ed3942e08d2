#pragma once
// Test logos drawn in memory.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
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

// Two colours: black discs, bars and strokes on white.
inline Logo two_colours(std::uint32_t size) {
  const double s = size / 256.0;
  Logo l(size, size, WHITE);
  const Rgba ink{0, 0, 0, 255};
  l.paint(disc(70 * s, 70 * s, 45 * s), ink);
  l.paint(ring(180 * s, 80 * s, 25 * s, 45 * s), ink);
  l.paint(rect(30 * s, 150 * s, 120 * s, 175 * s), ink);
  l.paint(stroke(150 * s, 230 * s, 230 * s, 140 * s, 18 * s), ink);
  l.paint(triangle(30 * s, 240 * s, 75 * s, 190 * s, 120 * s, 240 * s), ink);
  return l;
}

// Sixteen flat colours: a white ground and fifteen shapes, each in a colour of its own.
inline Logo sixteen_colours(std::uint32_t size) {
  const double s = size / 256.0;
  Logo l(size, size, WHITE);
  for (int k = 0; k < 15; ++k) {
    const double cx = (30 + (k % 5) * 49) * s, cy = (40 + (k / 5) * 85) * s;
    const Rgba c{static_cast<std::uint8_t>(40 + k * 13), static_cast<std::uint8_t>(220 - k * 14),
                 static_cast<std::uint8_t>((k * 97) % 256), 255};
    if (k % 3 == 0) l.paint(disc(cx, cy, 20 * s), c);
    else if (k % 3 == 1) l.paint(rect(cx - 18 * s, cy - 28 * s, cx + 18 * s, cy + 28 * s), c);
    else l.paint(triangle(cx - 22 * s, cy + 25 * s, cx, cy - 30 * s, cx + 22 * s, cy + 25 * s), c);
  }
  return l;
}

// Many colours: anti-aliased shapes over a gradient.
inline Logo many_colours(std::uint32_t size) {
  Logo l = gradient(size);
  const double s = size / 256.0;
  l.paint(disc(90 * s, 100 * s, 60 * s), {200, 40, 60, 255}, 2);
  l.paint(ring(170 * s, 160 * s, 30 * s, 55 * s), {250, 250, 250, 255}, 2);
  l.paint(stroke(20 * s, 230 * s, 240 * s, 200 * s, 16 * s), {20, 20, 20, 255}, 2);
  return l;
}

// Squares of 8 pixels in two colours, touching only at their corners along the diagonals.
inline Logo checker(std::uint32_t size) {
  Logo l(size, size, WHITE);
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x)
      if (((x / 8) + (y / 8)) % 2) l.set(x, y, {30, 60, 200, 255});
  return l;
}

// Every pixel a random colour, some fully transparent (a fixed-seed generator).
inline Logo noise(std::uint32_t size) {
  Logo l(size, size, WHITE);
  std::uint32_t state = 12345;
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x) {
      state = state * 1664525u + 1013904223u;
      std::uint8_t a = (state >> 8) % 5 == 0 ? 0 : 255;
      l.set(x, y, {static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
                   static_cast<std::uint8_t>(state >> 10), a});
    }
  return l;
}

}  // namespace pagemint::testing_logos
