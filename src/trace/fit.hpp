#pragma once
// Outline smoothing: a pixel-edge polygon becomes a closed chain of cubic Bezier segments.

#include <vector>

#include "trace/contour.hpp"

namespace pagemint::trace::detail {

struct Vec {
  double x = 0, y = 0;
};

// A closed chain: segments[k] runs from the end of segments[k - 1] (start for k = 0) through two
// control points to its end; the last segment ends at start.
struct Curve {
  Vec start;
  struct Segment {
    Vec c1, c2, end;
  };
  std::vector<Segment> segments;
};

// Reusable buffers so that fitting many outlines allocates only while they grow.
struct FitScratch {
  std::vector<Vec> points;
  std::vector<unsigned char> corner;
  std::vector<unsigned char> keep;
  std::vector<Vec> nodes;
  std::vector<unsigned char> node_corner;
  std::vector<unsigned> stack;
};

// Fits one outline: the staircase of pixel edges is replaced by the edges' midpoints (corners
// between two edges of two pixels or more stay), turns of CORNER_THRESHOLD_DEG or more are kept
// sharp, straight stretches are simplified away, segments inside curved stretches are halved
// below LENGTH_THRESHOLD_PX, and the nodes are joined by cubic curves with smooth tangents.
// The orientation of the outline is kept.
void fit_outline(const Point* corners, unsigned count, FitScratch& scratch, Curve& out);

}  // namespace pagemint::trace::detail
