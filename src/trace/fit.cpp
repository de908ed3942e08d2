// From pixel staircase to smooth curves. Pixel outlines only step in whole pixels, so the true
// shape runs through the middles of the edges; real corners are where two edges of at least two
// pixels meet, or where the middles themselves turn sharply.

#include "trace/fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "trace/settings.hpp"

namespace pagemint::trace::detail {

namespace {

// Largest distance of a point of the outline from the chord between two nodes that still counts
// as straight, in pixels: the middles of an irregular digital line stray up to half a pixel.
constexpr double SIMPLIFY_TOLERANCE_PX = 0.5;

const double COS_CORNER = std::cos(CORNER_THRESHOLD_DEG * std::numbers::pi / 180.0);
const double COS_SPLICE = std::cos(SPLICE_THRESHOLD_DEG * std::numbers::pi / 180.0);

inline Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline double len(Vec a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// Cosine of the turn at b on the way a -> b -> c.
inline double turn_cos(Vec a, Vec b, Vec c) {
  Vec u = sub(b, a), v = sub(c, b);
  double l = len(u) * len(v);
  return l > 0 ? (u.x * v.x + u.y * v.y) / l : 1.0;
}

inline Vec unit(Vec a) {
  double l = len(a);
  return l > 0 ? Vec{a.x / l, a.y / l} : Vec{0, 0};
}

}  // namespace

void fit_outline(const Point* corners, unsigned count, FitScratch& s, Curve& out) {
  out.segments.clear();
  auto& pts = s.points;
  auto& corner = s.corner;
  pts.clear();
  corner.clear();

  // Staircase removal: edge middles, plus the corners that join two long edges.
  auto edge_len = [&](unsigned i) {
    const Point a = corners[i], b = corners[(i + 1) % count];
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
  };
  // An edge of one pixel between two longer edges running back against each other is the end
  // of a line one pixel wide, not a stair step: its corners stay, or the line thins to a sliver.
  auto line_end = [&](unsigned i) {
    if (count < 4 || edge_len(i) != 1) return false;
    const unsigned before = (i + count - 1) % count, after = (i + 1) % count;
    if (edge_len(before) < 2 || edge_len(after) < 2) return false;
    const Point a0 = corners[before], a1 = corners[i], b0 = corners[after], b1 = corners[(after + 1) % count];
    return (a1.x - a0.x) * (b1.x - b0.x) + (a1.y - a0.y) * (b1.y - b0.y) < 0;
  };
  for (unsigned i = 0; i < count; ++i) {
    const Point a = corners[i], b = corners[(i + 1) % count];
    const unsigned before = (i + count - 1) % count;
    if ((edge_len(before) >= 2 && edge_len(i) >= 2) || line_end(i) || line_end(before)) {
      pts.push_back({double(a.x), double(a.y)});
      corner.push_back(1);
    }
    pts.push_back({(a.x + b.x) / 2.0, (a.y + b.y) / 2.0});
    corner.push_back(0);
  }
  const unsigned m = static_cast<unsigned>(pts.size());

  // Corners and splice points by the turn of the smoothed outline.
  auto& keep = s.keep;
  keep.assign(m, 0);
  bool any = false;
  for (unsigned j = 0; j < m; ++j) {
    if (!corner[j]) {
      double c = turn_cos(pts[(j + m - 1) % m], pts[j], pts[(j + 1) % m]);
      if (c <= COS_CORNER) corner[j] = 1;
      else if (c <= COS_SPLICE) keep[j] = 1;
    }
    if (corner[j]) keep[j] = 1;
    any = any || keep[j];
  }
  if (!any) {
    // A smooth closed outline: anchor it at its first point and the point farthest from it.
    unsigned far = 0;
    double best = -1;
    for (unsigned j = 1; j < m; ++j) {
      Vec d = sub(pts[j], pts[0]);
      double q = d.x * d.x + d.y * d.y;
      if (q > best) {
        best = q;
        far = j;
      }
    }
    keep[0] = 1;
    keep[far] = 1;
  }

  // Simplification by rounds of subdivision: a stretch between two nodes gets its farthest point
  // as a new node while that point strays from the chord and the stretch is not yet short.
  for (int round = 0; round < MAX_ITERATIONS; ++round) {
    bool split = false;
    unsigned first = 0;
    while (!keep[first]) ++first;
    unsigned a = first;
    do {
      unsigned b = (a + 1) % m;
      while (!keep[b]) b = (b + 1) % m;
      const Vec pa = pts[a], pb = pts[b];
      const Vec ab = sub(pb, pa);
      const double l = len(ab);
      double worst = SIMPLIFY_TOLERANCE_PX, arc = 0;
      unsigned at = m;
      Vec prev = pa;
      for (unsigned j = (a + 1) % m; j != b; j = (j + 1) % m) {
        const Vec ap = sub(pts[j], pa);
        arc += len(sub(pts[j], prev));
        prev = pts[j];
        // Distance to the chord as a segment, so that a stretch doubling back beyond a node
        // is never taken for straight.
        const double t = l > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / (l * l), 0.0, 1.0) : 0.0;
        const double d = len(sub(ap, {ab.x * t, ab.y * t}));
        if (d > worst) {
          worst = d;
          at = j;
        }
      }
      arc += len(sub(pb, prev));
      if (at != m && arc >= LENGTH_THRESHOLD_PX) {
        keep[at] = 2;  // marked for after this round, so that one round splits each stretch once
        split = true;
      }
      a = b;
    } while (a != first);
    for (unsigned j = 0; j < m; ++j)
      if (keep[j] == 2) keep[j] = 1;
    if (!split) break;
  }

  // Nodes, starting at a corner when there is one.
  auto& nodes = s.nodes;
  auto& node_corner = s.node_corner;
  nodes.clear();
  node_corner.clear();
  unsigned start = 0;
  for (unsigned j = 0; j < m; ++j)
    if (keep[j] && corner[j]) {
      start = j;
      break;
    }
  if (!corner[start])
    while (!keep[start]) ++start;
  for (unsigned k = 0; k < m; ++k) {
    unsigned j = (start + k) % m;
    if (keep[j]) {
      nodes.push_back(pts[j]);
      node_corner.push_back(corner[j]);
    }
  }
  const unsigned q = static_cast<unsigned>(nodes.size());
  out.start = nodes[0];
  if (q < 2) return;

  // Cubic segments with tangents along the chord of the neighbouring nodes; the longer side
  // dominates, so that a long straight run next to a bend stays straight.
  auto tangent = [&](unsigned i, Vec chord_dir) {
    if (node_corner[i] || q < 3) return chord_dir;
    Vec t = unit(sub(nodes[(i + 1) % q], nodes[(i + q - 1) % q]));
    return (t.x == 0 && t.y == 0) ? chord_dir : t;
  };
  out.segments.reserve(q);
  for (unsigned i = 0; i < q; ++i) {
    Vec a = nodes[i], b = nodes[(i + 1) % q];
    Vec ab = sub(b, a);
    double d = len(ab);
    Vec u = unit(ab);
    Vec ta = tangent(i, u), tb = tangent((i + 1) % q, u);
    out.segments.push_back({{a.x + ta.x * d / 3, a.y + ta.y * d / 3}, {b.x - tb.x * d / 3, b.y - tb.y * d / 3}, b});
  }
}

}  // namespace pagemint::trace::detail
