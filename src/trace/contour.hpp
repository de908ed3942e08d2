#pragma once
// Boundary walking: the closed outlines of every visible region along pixel edges.

#include <cstdint>
#include <vector>

#include "trace/cluster.hpp"

namespace pagemint::trace::detail {

struct Point {
  std::int32_t x = 0, y = 0;  // pixel corner, in [0, width] x [0, height]
};

struct Contour {
  std::uint32_t region = 0;
  std::uint32_t first = 0;  // index of the first corner in Contours::points
  std::uint32_t count = 0;  // corners (the outline turns at each one)
  std::int64_t area2 = 0;   // twice the signed area: positive for outer outlines, negative for holes
  bool has_keyed = false;   // a hole with keyed-out pixels inside
};

struct Contours {
  std::vector<Point> points;
  std::vector<Contour> contours;  // in raster order of their top-left edge
};

// Walks every outline of every visible region, the region kept on the right-hand side (clockwise on
// screen for outer outlines, counter-clockwise for holes). Regions are 4-connected: pixels touching
// only at a corner are kept apart.
Contours walk_boundaries(const Clustering& clustering);

}  // namespace pagemint::trace::detail
