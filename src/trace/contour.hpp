#pragma once
// Boundary walking: the outer outline of every region along pixel edges, and which region
// encloses which.

#include <cstdint>
#include <vector>

#include "trace/cluster.hpp"

namespace pagemint::trace::detail {

struct Point {
  std::int32_t x = 0, y = 0;  // pixel corner, in [0, width] x [0, height]
};

inline constexpr std::uint32_t NO_REGION = 0xFFFFFFFFu;

struct Outline {
  std::uint32_t first = 0;  // index of the first corner in Outlines::points
  std::uint32_t count = 0;  // corners (the outline turns at each one)
  std::int64_t area2 = 0;   // twice the area inside the outline, holes included
};

struct Outlines {
  std::vector<Point> points;
  std::vector<Outline> outer;          // per region
  std::vector<std::uint32_t> encloser; // per region: the region in one of whose holes it lies,
                                       // or NO_REGION
};

// Walks the outer outline of every region, the region kept on the right-hand side (clockwise on
// screen). Regions are 4-connected: pixels touching only at a corner are kept apart. The encloser
// of a region comes from the pixel above its first pixel: when that pixel's lower edge lies on its
// region's outer outline, both share an encloser, else the new region lies in that region's hole.
Outlines walk_boundaries(const Clustering& clustering);

}  // namespace pagemint::trace::detail
