#pragma once
// The page's watermark: Helvetica (or faces that hold its characters), see-through by its
// opacity, turned about its start.

#include "pdf/writer.hpp"
#include "records/records.hpp"
#include "util/result.hpp"

namespace pagemint::pdf {

// The page centre in PDF points, and the estimated advance per byte as a share of the size.
inline constexpr float WATERMARK_CENTRE_X = 297.63824f;
inline constexpr float WATERMARK_CENTRE_Y = 420.94553f;
inline constexpr float WATERMARK_ADVANCE = 0.6f;
inline constexpr float RADIANS_PER_DEGREE = 0.017453292f;

Result<void> add_watermark(Document& document, const records::Watermark& watermark);

}  // namespace pagemint::pdf
