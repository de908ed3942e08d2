// Boundary walking on the label image. Each top edge of a region pixel that borders another label
// starts an outline once; a byte per pixel remembers which top edges were walked.

#include "trace/contour.hpp"

namespace pagemint::trace::detail {

namespace {

enum Dir : int { east = 0, south = 1, west = 2, north = 3 };
constexpr int DX[4] = {1, 0, -1, 0};
constexpr int DY[4] = {0, 1, 0, -1};

}  // namespace

Contours walk_boundaries(const Clustering& c) {
  Contours out;
  const std::int32_t w = static_cast<std::int32_t>(c.width), h = static_cast<std::int32_t>(c.height);
  if (w == 0 || h == 0) return out;
  const std::uint32_t* lab = c.labels.data();
  std::vector<std::uint8_t> walked(std::size_t(w) * h, 0);

  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * w + x;
      const std::uint32_t L = lab[i];
      if (walked[i] || !c.regions[L].visible) continue;
      if (y > 0 && lab[i - w] == L) continue;

      auto inside = [&](std::int32_t px, std::int32_t py) {
        return px >= 0 && py >= 0 && px < w && py < h && lab[std::size_t(py) * w + px] == L;
      };
      Contour contour;
      contour.region = L;
      contour.first = static_cast<std::uint32_t>(out.points.size());
      out.points.push_back({x, y});
      std::int32_t cx = x, cy = y;
      int dir = east;
      std::int64_t area2 = 0;
      for (;;) {
        if (dir == east) walked[std::size_t(cy) * w + cx] = 1;
        const std::int32_t nx = cx + DX[dir], ny = cy + DY[dir];
        area2 += std::int64_t(cx) * ny - std::int64_t(nx) * cy;
        cx = nx;
        cy = ny;
        // The two pixels ahead of the corner, on the right and on the left of the heading.
        std::int32_t rx, ry, lx, ly;
        switch (dir) {
          case east: rx = cx; ry = cy; lx = cx; ly = cy - 1; break;
          case south: rx = cx - 1; ry = cy; lx = cx; ly = cy; break;
          case west: rx = cx - 1; ry = cy - 1; lx = cx - 1; ly = cy; break;
          default: rx = cx; ry = cy - 1; lx = cx - 1; ly = cy - 1; break;
        }
        int next;
        if (!inside(rx, ry)) next = (dir + 1) & 3;
        else if (inside(lx, ly)) next = (dir + 3) & 3;
        else next = dir;
        if (cx == x && cy == y && next == east) {
          // Back at the start: it is a corner only when we arrive turning.
          if (dir == east) out.points.erase(out.points.begin() + contour.first);
          break;
        }
        if (next != dir) out.points.push_back({cx, cy});
        dir = next;
      }
      contour.count = static_cast<std::uint32_t>(out.points.size()) - contour.first;
      contour.area2 = area2;
      if (area2 < 0 && !c.keyed_prefix.empty()) {
        // Keyed pixels inside the hole, summed along its vertical edges from running row counts.
        const std::uint32_t* pre = c.keyed_prefix.data();
        const std::size_t stride = std::size_t(w) + 1;
        std::int64_t keyed = 0;
        for (std::uint32_t k = 0; k < contour.count; ++k) {
          const Point a = out.points[contour.first + k];
          const Point b = out.points[contour.first + (k + 1) % contour.count];
          if (a.x != b.x) continue;
          if (b.y > a.y)
            for (std::int32_t yy = a.y; yy < b.y; ++yy) keyed += pre[yy * stride + a.x];
          else
            for (std::int32_t yy = b.y; yy < a.y; ++yy) keyed -= pre[yy * stride + a.x];
        }
        contour.has_keyed = keyed != 0;
      }
      out.contours.push_back(contour);
    }
  }
  return out;
}

}  // namespace pagemint::trace::detail
