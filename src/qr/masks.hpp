#pragma once
// The mask choice of ISO/IEC 18004 (the lowest penalty score, the earlier reference on equal
// scores), computed from one symbol drawn with mask 0 rather than by drawing all eight.

#include <qrcodegen/qrcodegen.hpp>

namespace pagemint::qr {

// The mask the standard chooses for the data of `masked0`, a symbol drawn with mask 0.
int lowest_penalty_mask(const qrcodegen::QrCode& masked0);

// `encode` (a callable taking a mask 0 to 7 and answering the symbol) drawn with mask 0, then
// again with the mask of lowest penalty when that is another.
template <class Encode>
qrcodegen::QrCode with_lowest_penalty_mask(Encode encode) {
  qrcodegen::QrCode symbol = encode(0);
  const int best = lowest_penalty_mask(symbol);
  return best == 0 ? symbol : encode(best);
}

}  // namespace pagemint::qr
