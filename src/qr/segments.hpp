#pragma once
// Splitting QR payload bytes into numeric, alphanumeric and byte segments for the shortest
// bit stream, and encoding them at the smallest version that holds them.

#include <cstdint>
#include <span>
#include <vector>

#include <qrcodegen/qrcodegen.hpp>

#include "util/result.hpp"

namespace pagemint::qr {

// The segments of least total bit length for `data` at any version of the same character-count
// width as `version` (1-9, 10-26, 27-40). Kanji mode is never used: the bytes are the UTF-8 of
// the user's text, and scanners would show Kanji segments as other characters.
std::vector<qrcodegen::QrSegment> make_shortest_segments(std::span<const std::uint8_t> data, int version);

// Encodes `data` at exactly level `ecl` (never raised) in the smallest version 1..40 whose
// capacity holds the shortest segmentation; the mask with the lowest penalty is chosen.
// Fails with "data too long" when no version holds the data.
// `mask` -1 picks the mask with the lowest penalty; 0 to 7 takes that one (cheaper, for a symbol
// wanted only for its version).
Result<qrcodegen::QrCode> encode_shortest(std::span<const std::uint8_t> data, qrcodegen::QrCode::Ecc ecl,
                                          int mask = -1);

}  // namespace pagemint::qr
