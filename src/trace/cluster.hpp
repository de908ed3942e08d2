#pragma once
// Colour clustering: pixels -> labelled colour regions (keying, quantisation, connected patches,
// layer merging, speckle removal).

#include <cstdint>
#include <vector>

#include "trace/pixel_array.hpp"
#include "trace/tracer.hpp"

namespace pagemint::trace::detail {

struct Region {
  std::uint8_t r = 0, g = 0, b = 0;
  std::uint32_t area = 0;  // pixels
  bool visible = false;    // false for keyed-out and dropped regions
  bool keyed = false;      // made of keyed-out pixels: painted by nobody, cut out of enclosers
};

struct Clustering {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelArray<std::uint32_t> labels;  // width * height indices into regions
  std::vector<Region> regions;
};

// True when the five sampled rows hold at least 0.2 * 2 * width fully transparent pixels.
bool needs_key(RgbaView image);

// Colours tried as key, in order: the six fixed ones, then six from a fixed-seed generator.
// Fails with NO_KEY_REASON when every candidate occurs among the image's not fully transparent
// pixels (red, green and blue compared).
Result<std::uint32_t> find_key_color(RgbaView image);

// Builds the regions. Every region left visible has at least MIN_REGION_PIXELS pixels and is
// 4-connected.
Result<Clustering> cluster(RgbaView image);

}  // namespace pagemint::trace::detail
