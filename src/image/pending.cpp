/*
 * Decoders for JPEG, GIF, WebP, BMP, ICO and TIFF that each return a failure naming their format
 * as not yet available, so a caller gets an error sentence instead of an image.
 */
#include "image/decoders.hpp"

namespace pagemint::image::detail {
// The bytes are never read, so empty, damaged and well-formed input all get the same failure.
Result<Image> decode_jpeg(std::span<const std::uint8_t>) { return fail("JPEG decoding is not available yet"); }
Result<Image> decode_gif(std::span<const std::uint8_t>) { return fail("GIF decoding is not available yet"); }
Result<Image> decode_webp(std::span<const std::uint8_t>) { return fail("WebP decoding is not available yet"); }
Result<Image> decode_bmp(std::span<const std::uint8_t>) { return fail("BMP decoding is not available yet"); }
Result<Image> decode_ico(std::span<const std::uint8_t>) { return fail("ICO decoding is not available yet"); }
Result<Image> decode_tiff(std::span<const std::uint8_t>) { return fail("TIFF decoding is not available yet"); }
}  // namespace pagemint::image::detail
