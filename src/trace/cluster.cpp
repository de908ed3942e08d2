// Grouping pixels into colour regions. Everything works on flat per-pixel arrays; the only
// allocations are the arrays themselves and tables sized by the number of patches.

#include "trace/cluster.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "trace/settings.hpp"

namespace pagemint::trace::detail {

namespace {

constexpr std::uint16_t KEYED_CLASS = 1u << (3 * COLOR_PRECISION);
constexpr int SHIFT = 8 - COLOR_PRECISION;
constexpr std::uint32_t NONE = 0xFFFFFFFFu;

inline std::uint32_t rgb_of(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

// Union-find over patch ids where a root is always the smallest id of its set, so that one
// forward pass flattens the whole table.
struct Forest {
  std::vector<std::uint32_t> parent;
  std::uint32_t add() {
    parent.push_back(static_cast<std::uint32_t>(parent.size()));
    return parent.back();
  }
  std::uint32_t find(std::uint32_t i) {
    std::uint32_t root = i;
    while (parent[root] != root) root = parent[root];
    while (parent[i] != root) {
      std::uint32_t next = parent[i];
      parent[i] = root;
      i = next;
    }
    return root;
  }
  void unite(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b) parent[b] = a;
    else parent[a] = b;
  }
};

struct Patch {
  std::uint64_t sum_r = 0, sum_g = 0, sum_b = 0;
  std::uint32_t area = 0;
  std::uint32_t colour_area = 0;  // pixels whose colour the sums hold; covered speckles add none
  std::uint32_t owner = 0;        // merge forest parent
  std::uint32_t next_member = NONE;  // members of a merged group, as a list
  std::uint32_t last_member = 0;
  bool keyed = false;
  bool dropped = false;
};

inline int channel_mean(std::uint64_t sum, std::uint32_t area) {
  return area ? static_cast<int>((sum + area / 2) / area) : 0;
}

// Largest channel difference of two patches' mean colours.
int mean_distance(const Patch& a, const Patch& b) {
  int dr = std::abs(channel_mean(a.sum_r, a.colour_area) - channel_mean(b.sum_r, b.colour_area));
  int dg = std::abs(channel_mean(a.sum_g, a.colour_area) - channel_mean(b.sum_g, b.colour_area));
  int db = std::abs(channel_mean(a.sum_b, a.colour_area) - channel_mean(b.sum_b, b.colour_area));
  return std::max(dr, std::max(dg, db));
}

int mean_distance_sq(const Patch& a, const Patch& b) {
  int dr = channel_mean(a.sum_r, a.colour_area) - channel_mean(b.sum_r, b.colour_area);
  int dg = channel_mean(a.sum_g, a.colour_area) - channel_mean(b.sum_g, b.colour_area);
  int db = channel_mean(a.sum_b, a.colour_area) - channel_mean(b.sum_b, b.colour_area);
  return dr * dr + dg * dg + db * db;
}

std::uint32_t owner_of(std::vector<Patch>& patches, std::uint32_t i) {
  std::uint32_t root = i;
  while (patches[root].owner != root) root = patches[root].owner;
  while (patches[i].owner != root) {
    std::uint32_t next = patches[i].owner;
    patches[i].owner = root;
    i = next;
  }
  return root;
}

// Merges group `from` into group `into` (both roots). A speckle only adds its pixels: painted over
// by its neighbour, its colour must not tint the neighbour.
void absorb(std::vector<Patch>& patches, std::uint32_t into, std::uint32_t from, bool with_colour) {
  Patch& a = patches[into];
  Patch& b = patches[from];
  if (with_colour || a.colour_area == 0) {
    a.sum_r += b.sum_r;
    a.sum_g += b.sum_g;
    a.sum_b += b.sum_b;
    a.colour_area += b.colour_area;
  }
  a.area += b.area;
  b.owner = into;
  patches[a.last_member].next_member = from;
  a.last_member = b.last_member;
}

}  // namespace

bool needs_key(RgbaView image) {
  const std::uint32_t w = image.width, h = image.height;
  if (w == 0 || h == 0) return false;
  const std::array<std::uint32_t, 5> rows = {0, h / 4, h / 2, (3 * h) / 4, h - 1};
  const double threshold = 0.2 * 2.0 * w;
  std::uint64_t count = 0;
  for (std::uint32_t y : rows) {
    const std::uint8_t* row = image.pixels.data() + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) count += row[x * 4 + 3] == 0;
    if (static_cast<double>(count) >= threshold) return true;
  }
  return false;
}

Result<std::uint32_t> find_key_color(RgbaView image) {
  static constexpr std::array<std::uint32_t, 6> fixed = {0xFF0000, 0x00FF00, 0x0000FF,
                                                         0xFFFF00, 0x00FFFF, 0xFF00FF};
  const std::size_t n = std::size_t{image.width} * image.height;
  const std::uint8_t* px = image.pixels.data();
  // Every fixed candidate has channels of 0 or 255 only: one bit per such colour.
  std::uint32_t seen = 0;
  for (std::size_t i = 0; i < n; ++i, px += 4) {
    if (px[3] == 0) continue;
    const std::uint8_t r = px[0], g = px[1], b = px[2];
    if ((r == 0 || r == 255) && (g == 0 || g == 255) && (b == 0 || b == 255))
      seen |= 1u << (((r & 1) << 2) | ((g & 1) << 1) | (b & 1));
  }
  for (std::uint32_t c : fixed) {
    std::uint32_t bit = ((c >> 16) & 1) << 2 | ((c >> 8) & 1) << 1 | (c & 1);
    if (!(seen & (1u << bit))) return c;
  }
  // Rare: look up the further candidates in a bit set of every colour present.
  std::vector<std::uint64_t> present(1u << 18, 0);
  px = image.pixels.data();
  for (std::size_t i = 0; i < n; ++i, px += 4) {
    if (px[3] == 0) continue;
    std::uint32_t c = rgb_of(px);
    present[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  std::uint64_t state = 0x9E3779B97F4A7C15ull;  // fixed seed keeps traces reproducible
  for (int k = 0; k < 6; ++k) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::uint32_t c = static_cast<std::uint32_t>(state >> 40) & 0xFFFFFF;
    if (!(present[c >> 6] & (std::uint64_t{1} << (c & 63)))) return c;
  }
  return fail(NO_KEY_REASON);
}

namespace {

// Class of each pixel: its colour reduced to the significant bits, or the keyed class. Only
// fully transparent pixels are keyed out; a partly transparent one keeps its colour and is
// traced, so that a half-transparent part of a logo stays.
PixelArray<std::uint16_t> classify_pixels(RgbaView image, bool keyed) {
  const std::size_t n = std::size_t{image.width} * image.height;
  PixelArray<std::uint16_t> cls(n);
  const std::uint8_t* px = image.pixels.data();
  for (std::size_t i = 0; i < n; ++i, px += 4) {
    if (keyed && px[3] == 0) cls[i] = KEYED_CLASS;
    else
      cls[i] = static_cast<std::uint16_t>(((px[0] >> SHIFT) << (2 * COLOR_PRECISION)) |
                                          ((px[1] >> SHIFT) << COLOR_PRECISION) | (px[2] >> SHIFT));
  }
  return cls;
}

// First raster pass over connected patches of one class (4-connected): every pixel gets a
// provisional id in `lab`, and the forest joins the ids that turn out to be one patch.
Forest label_provisional(const PixelArray<std::uint16_t>& cls, std::uint32_t w, std::uint32_t h,
                         PixelArray<std::uint32_t>& lab) {
  Forest forest;
  forest.parent.reserve(1024);
  // The left neighbour's label is kept in a register: read back from the array, each pixel would
  // wait on the store of the one before.
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint16_t* c_row = cls.data() + std::size_t{y} * w;
    const std::uint16_t* c_up = y > 0 ? c_row - w : c_row;  // read only when y > 0
    std::uint32_t* l_row = lab.data() + std::size_t{y} * w;
    const std::uint32_t* l_up = y > 0 ? l_row - w : l_row;
    std::uint32_t left = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint16_t c = c_row[x];
      const bool same_left = x > 0 && c_row[x - 1] == c;
      const bool same_up = y > 0 && c_up[x] == c;
      std::uint32_t label;
      if (same_left) {
        label = left;
        // When the pixel up-left has the class too, left and up are already joined through it.
        if (same_up && l_up[x] != label && c_up[x - 1] != c) forest.unite(label, l_up[x]);
      } else if (same_up) {
        label = l_up[x];
      } else {
        label = forest.add();
      }
      l_row[x] = label;
      left = label;
    }
  }
  return forest;
}

// Turns the forest into a map from provisional ids to compact patch ids (roots are always the
// smaller ids, so one forward pass does it) and gives the number of patches.
std::uint32_t compact_ids(std::vector<std::uint32_t>& parent) {
  std::uint32_t patch_count = 0;
  for (std::uint32_t i = 0; i < parent.size(); ++i) {
    if (parent[i] == i) parent[i] = patch_count++;
    else parent[i] = parent[parent[i]];
  }
  return patch_count;
}

// Second pass: `lab` takes the compact ids and every patch its colour sums, area and key flag;
// each patch starts as a group of its own.
std::vector<Patch> measure_patches(RgbaView image, const PixelArray<std::uint16_t>& cls,
                                   const std::vector<std::uint32_t>& compact, std::uint32_t patch_count,
                                   PixelArray<std::uint32_t>& lab) {
  const std::size_t n = std::size_t{image.width} * image.height;
  std::vector<Patch> patches(patch_count);
  // Sums are taken over runs of one provisional label and added once per run: adding pixel by
  // pixel into the same patch makes every addition wait on the previous store.
  const std::uint8_t* px = image.pixels.data();
  for (std::size_t i = 0; i < n;) {
    const std::uint32_t provisional = lab[i];
    const std::uint32_t p = compact[provisional];
    std::uint64_t r = 0, g = 0, b = 0;
    std::size_t j = i;
    do {
      r += px[0];
      g += px[1];
      b += px[2];
      lab[j] = p;
      px += 4;
      ++j;
    } while (j < n && lab[j] == provisional);
    Patch& pa = patches[p];
    pa.sum_r += r;
    pa.sum_g += g;
    pa.sum_b += b;
    const auto run = static_cast<std::uint32_t>(j - i);
    pa.area += run;
    pa.colour_area += run;
    pa.keyed = cls[i] == KEYED_CLASS;
    i = j;
  }
  for (std::uint32_t p = 0; p < patch_count; ++p) {
    patches[p].owner = p;
    patches[p].last_member = p;
  }
  return patches;
}

// Neighbouring patch pairs, each once, as (smaller id << 32 | larger id), sorted.
std::vector<std::uint64_t> neighbour_pairs(const PixelArray<std::uint32_t>& lab, std::uint32_t w,
                                           std::uint32_t h) {
  std::vector<std::uint64_t> pairs;
  auto add_pair = [&pairs](std::uint32_t a, std::uint32_t b, std::uint64_t& last) {
    std::uint64_t key = a < b ? (std::uint64_t{a} << 32 | b) : (std::uint64_t{b} << 32 | a);
    if (key != last) {
      pairs.push_back(key);
      last = key;
    }
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t* r = lab.data() + std::size_t{y} * w;
    std::uint64_t last_h = ~0ull, last_v = ~0ull;
    for (std::uint32_t x = 0; x + 1 < w; ++x)
      if (r[x] != r[x + 1]) add_pair(r[x], r[x + 1], last_h);
    if (y + 1 < h)
      for (std::uint32_t x = 0; x < w; ++x)
        if (r[x] != r[x + w]) add_pair(r[x], r[x + w], last_v);
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

// Each patch's neighbours, both directions: those of patch p are list[start[p], start[p + 1]).
struct Adjacency {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> list;
};

Adjacency adjacency_of(const std::vector<std::uint64_t>& pairs, std::uint32_t patch_count) {
  Adjacency adj;
  adj.start.assign(patch_count + 1, 0);
  for (std::uint64_t k : pairs) {
    ++adj.start[(k >> 32) + 1];
    ++adj.start[(k & 0xFFFFFFFFu) + 1];
  }
  for (std::uint32_t p = 0; p < patch_count; ++p) adj.start[p + 1] += adj.start[p];
  adj.list.resize(adj.start.back());
  std::vector<std::uint32_t> fill(adj.start.begin(), adj.start.end() - 1);
  for (std::uint64_t k : pairs) {
    auto a = static_cast<std::uint32_t>(k >> 32), b = static_cast<std::uint32_t>(k & 0xFFFFFFFFu);
    adj.list[fill[a]++] = b;
    adj.list[fill[b]++] = a;
  }
  return adj;
}

// Layers: neighbouring patches whose colours are closer than the layer difference become one,
// closest pairs first, so that noise and gentle shading inside one colour do not split it.
void merge_layers(std::vector<Patch>& patches, const std::vector<std::uint64_t>& pairs) {
  std::vector<std::pair<std::uint8_t, std::uint64_t>> close;
  for (std::uint64_t k : pairs) {
    const Patch& a = patches[k >> 32];
    const Patch& b = patches[k & 0xFFFFFFFFu];
    if (a.keyed || b.keyed) continue;
    int d = mean_distance(a, b);
    if (d < LAYER_DIFFERENCE) close.emplace_back(static_cast<std::uint8_t>(d), k);
  }
  std::stable_sort(close.begin(), close.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });
  for (const auto& [d, k] : close) {
    std::uint32_t a = owner_of(patches, static_cast<std::uint32_t>(k >> 32));
    std::uint32_t b = owner_of(patches, static_cast<std::uint32_t>(k & 0xFFFFFFFFu));
    if (a == b || mean_distance(patches[a], patches[b]) >= LAYER_DIFFERENCE) continue;
    if (a > b) std::swap(a, b);
    absorb(patches, a, b, true);
  }
}

// The closest-coloured visible neighbour group of group g (larger, then lower id, on a tie), or
// NONE when it has none.
std::uint32_t closest_neighbour(std::vector<Patch>& patches, const Adjacency& adj, std::uint32_t g) {
  const Patch& group = patches[g];
  std::uint32_t best = NONE;
  int best_d = 0;
  for (std::uint32_t m = g; m != NONE; m = patches[m].next_member) {
    for (std::uint32_t e = adj.start[m]; e < adj.start[m + 1]; ++e) {
      std::uint32_t o = owner_of(patches, adj.list[e]);
      if (o == g || patches[o].keyed || patches[o].dropped) continue;
      int d = mean_distance_sq(group, patches[o]);
      if (best == NONE || d < best_d || (d == best_d && (patches[o].area > patches[best].area ||
                                                         (patches[o].area == patches[best].area && o < best)))) {
        best = o;
        best_d = d;
      }
    }
  }
  return best;
}

// Speckles: groups under the minimum size join their closest-coloured visible neighbour,
// smallest first; one without such a neighbour is dropped. Merging only grows groups, so one
// list per size serves as the priority queue.
void absorb_speckles(std::vector<Patch>& patches, const Adjacency& adj) {
  const auto patch_count = static_cast<std::uint32_t>(patches.size());
  std::vector<std::uint32_t> by_area[MIN_REGION_PIXELS];
  for (std::uint32_t p = 0; p < patch_count; ++p)
    if (!patches[p].keyed && patches[p].area < MIN_REGION_PIXELS) by_area[patches[p].area].push_back(p);
  for (std::uint32_t area = 1; area < MIN_REGION_PIXELS; ++area) {
    for (std::size_t next = 0; next < by_area[area].size(); ++next) {
      const std::uint32_t g = by_area[area][next];
      Patch& group = patches[g];
      if (group.owner != g || group.area != area || group.dropped) continue;
      const std::uint32_t best = closest_neighbour(patches, adj, g);
      if (best == NONE) {
        group.dropped = true;
        continue;
      }
      absorb(patches, best, g, false);
      if (patches[best].area < MIN_REGION_PIXELS) by_area[patches[best].area].push_back(best);
    }
  }
}

// Final regions, numbered in order of their first pixel; `lab` turns from patch ids into
// region indices.
std::vector<Region> number_regions(std::vector<Patch>& patches, PixelArray<std::uint32_t>& lab) {
  const auto patch_count = static_cast<std::uint32_t>(patches.size());
  std::vector<Region> regions;
  std::vector<std::uint32_t> final_id(patch_count, NONE);
  for (std::uint32_t p = 0; p < patch_count; ++p) {
    std::uint32_t o = owner_of(patches, p);
    if (final_id[o] == NONE) {
      final_id[o] = static_cast<std::uint32_t>(regions.size());
      const Patch& g = patches[o];
      Region region;
      region.area = g.area;
      region.r = static_cast<std::uint8_t>(channel_mean(g.sum_r, g.colour_area));
      region.g = static_cast<std::uint8_t>(channel_mean(g.sum_g, g.colour_area));
      region.b = static_cast<std::uint8_t>(channel_mean(g.sum_b, g.colour_area));
      region.keyed = g.keyed;
      region.visible = !g.keyed && !g.dropped && g.area >= MIN_REGION_PIXELS;
      regions.push_back(region);
    }
    final_id[p] = final_id[o];
  }
  std::uint32_t last = NONE, last_id = NONE;
  for (std::size_t i = 0; i < lab.size(); ++i) {
    if (lab[i] != last) {
      last = lab[i];
      last_id = final_id[last];
    }
    lab[i] = last_id;
  }
  return regions;
}

}  // namespace

Result<Clustering> cluster(RgbaView image) {
  const std::uint32_t w = image.width, h = image.height;
  const std::size_t n = std::size_t{w} * h;
  Clustering out;
  out.width = w;
  out.height = h;
  if (n == 0) return out;

  const bool keyed = needs_key(image);
  if (keyed) {
    // The key colour itself is never painted: keyed pixels get a class of their own, so that
    // visible colours near the key never fall into the keyed-out region.
    auto key = find_key_color(image);
    if (!key) return tl::unexpected(key.error());
  }

  PixelArray<std::uint16_t> cls = classify_pixels(image, keyed);
  out.labels = PixelArray<std::uint32_t>(n);
  std::vector<std::uint32_t> compact = label_provisional(cls, w, h, out.labels).parent;
  const std::uint32_t patch_count = compact_ids(compact);
  std::vector<Patch> patches = measure_patches(image, cls, compact, patch_count, out.labels);
  compact = {};
  cls = PixelArray<std::uint16_t>();

  std::vector<std::uint64_t> pairs = neighbour_pairs(out.labels, w, h);
  const Adjacency adjacency = adjacency_of(pairs, patch_count);
  merge_layers(patches, pairs);
  pairs = {};
  absorb_speckles(patches, adjacency);
  out.regions = number_regions(patches, out.labels);
  return out;
}

}  // namespace pagemint::trace::detail
