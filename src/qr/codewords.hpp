#pragma once
// Which codewords of a symbol a rectangle of modules hides, and whether the symbol's error
// correction restores them all.

#include <vector>

#include "qr/generator.hpp"

namespace pagemint::qr {

// A rectangle of modules, corners included.
struct ModuleBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Whether a version-v symbol at `level` still reads when every codeword with a module inside
// `box` is wrong: in no block may more codewords be hidden than `quarters` quarters (1 to 4) of
// what its error correction corrects (half its error correction codewords). The box is taken as
// it is; keeping it off the function patterns is the caller's matter.
bool box_within_correction(int version, EccLevel level, const ModuleBox& box, int quarters = 3);

// The most codewords hidden by `box` in any one block, and how many a block corrects.
int most_hidden_in_a_block(int version, EccLevel level, const ModuleBox& box);
int correctable_per_block(int version, EccLevel level);

int raw_codewords(int v);

// The module rows (and columns) through the centres of a version-v symbol's alignment patterns,
// ascending; none for version 1. The patterns sit at every pair of them but the three taken by
// the finders.
std::vector<int> alignment_centres(int version);

// Which modules of a version-v symbol are function modules (finders, separators, timing, format,
// version and alignment patterns, the dark module), row by row.
const std::vector<bool>& function_modules(int version);

// The data codewords a version-v symbol holds at `level`.
int data_codewords(int version, EccLevel level);

}  // namespace pagemint::qr
