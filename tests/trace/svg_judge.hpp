#pragma once
// An outside judge for traced SVGs: librsvg renders them back for comparison with the source.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <optional>

#include "trace/logos.hpp"

namespace pagemint::testing_logos {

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
  std::size_t painted_away = 0;    // ... of them, those not touching a visible pixel: the smoothed
                                   // outline of a partly transparent edge may round over its
                                   // neighbours, but nothing further out may be painted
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
      if (r[3] < 128) continue;
      ++f.painted_clear;
      const std::size_t p = i / 4, x = p % source.width, y = p / source.width;
      bool near = false;
      for (std::size_t ny = y ? y - 1 : 0; ny <= std::min<std::size_t>(y + 1, source.height - 1) && !near; ++ny)
        for (std::size_t nx = x ? x - 1 : 0; nx <= std::min<std::size_t>(x + 1, source.width - 1) && !near; ++nx)
          near = source.pixels[(ny * source.width + nx) * 4 + 3] != 0;
      f.painted_away += !near;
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
