// Boundary walking on the label image. Each region's first pixel in raster order starts its outer
// outline; a byte per pixel remembers which lower edges lie on an outer outline.

#include "trace/contour.hpp"

namespace pagemint::trace::detail {

namespace {

enum Dir : int { east = 0, south = 1, west = 2, north = 3 };
constexpr int DX[4] = {1, 0, -1, 0};
constexpr int DY[4] = {0, 1, 0, -1};

}  // namespace

Outlines walk_boundaries(const Clustering& c) {
  Outlines out;
  const std::int32_t w = static_cast<std::int32_t>(c.width), h = static_cast<std::int32_t>(c.height);
  const std::size_t region_count = c.regions.size();
  out.outer.resize(region_count);
  out.encloser.assign(region_count, NO_REGION);
  if (w == 0 || h == 0) return out;
  const std::uint32_t* lab = c.labels.data();
  PixelArray<std::uint8_t> lower_on_outer(std::size_t(w) * h);
  std::vector<std::uint8_t> seen(region_count, 0);

  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * w + x;
      const std::uint32_t L = lab[i];
      if (seen[L]) continue;
      seen[L] = 1;
      if (y > 0) {
        const std::uint32_t above = lab[i - w];
        out.encloser[L] = lower_on_outer[i - w] ? out.encloser[above] : above;
      }

      auto inside = [&](std::int32_t px, std::int32_t py) {
        return px >= 0 && py >= 0 && px < w && py < h && lab[std::size_t(py) * w + px] == L;
      };
      Outline outline;
      outline.first = static_cast<std::uint32_t>(out.points.size());
      // The first pixel's left neighbour is another region, so its top-left corner is a turn.
      out.points.push_back({x, y});
      std::int32_t cx = x, cy = y;
      int dir = east;
      std::int64_t area2 = 0;
      for (;;) {
        if (dir == west) lower_on_outer[std::size_t(cy - 1) * w + (cx - 1)] = 1;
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
        if (cx == x && cy == y && next == east) break;
        if (next != dir) out.points.push_back({cx, cy});
        dir = next;
      }
      outline.count = static_cast<std::uint32_t>(out.points.size()) - outline.first;
      outline.area2 = area2;
      out.outer[L] = outline;
    }
  }
  return out;
}

}  // namespace pagemint::trace::detail
