#pragma once
// render_image_preview: a picture in a format the webview cannot show (TIFF), as a PNG the canvas
// can draw. Bounded twice: the file's bytes, and the preview's longer side.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/invoke.hpp"
#include "util/result.hpp"

namespace pagemint::commands {

// The largest picture file accepted, as the image editor accepts.
inline constexpr std::size_t MAX_PREVIEW_IMAGE_BYTES = 10u * 1024 * 1024;
// Longer side of the preview; a larger picture is shrunk to it, keeping its proportions.
inline constexpr std::uint32_t MAX_PREVIEW_SIDE = 2048;

// Decodes (orientation applied, under the decoding limits), shrinks and encodes the preview.
Result<std::vector<std::uint8_t>> render_image_preview_blocking_job(std::vector<std::uint8_t> image_data);

// Checks the size, runs the job on the blocking pool and answers the PNG's bytes.
void run_render_image_preview(std::vector<std::uint8_t> image_data, Reply reply);

}  // namespace pagemint::commands
