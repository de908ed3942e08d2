#pragma once
// The tracer's fixed settings. They are not user-tunable: logos must trace the same way every time.

#include <cstdint>

namespace pagemint::trace {

// Significant bits per colour channel used when grouping pixels into patches, in [1, 8].
inline constexpr int COLOR_PRECISION = 4;
// Adjacent patches whose mean colours differ by less than this on every channel are one layer.
inline constexpr int LAYER_DIFFERENCE = 16;
// Patches smaller than SPECKLE_SIZE x SPECKLE_SIZE pixels are merged into a neighbour or dropped.
inline constexpr int SPECKLE_SIZE = 4;
inline constexpr std::uint32_t MIN_REGION_PIXELS = SPECKLE_SIZE * SPECKLE_SIZE;
// Smallest turn, in degrees, that stays a sharp corner after the staircase is removed.
inline constexpr double CORNER_THRESHOLD_DEG = 60.0;
// Segments inside curved stretches are halved until shorter than this (pixels) ...
inline constexpr double LENGTH_THRESHOLD_PX = 4.0;
// ... in at most this many rounds.
inline constexpr int MAX_ITERATIONS = 10;
// Smallest change of direction, in degrees, at which a smooth curve is split at a point that
// simplification must keep.
inline constexpr double SPLICE_THRESHOLD_DEG = 45.0;
// Decimals written for coordinates.
inline constexpr int PATH_PRECISION = 2;

}  // namespace pagemint::trace
