#pragma once
// Colour tracer: turns an 8-bit RGBA raster into an SVG document of filled colour regions, stacked
// in painting order (each region is drawn over the ones before it), with outlines fitted as cubic
// Bezier curves. The settings are fixed (trace/settings.hpp).

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "util/result.hpp"

namespace pagemint::trace {

// Reason texts of the tracer; callers put their own prefix before them.
inline constexpr const char* NO_INPUT_REASON = "No image file found at specified input path";
inline constexpr const char* NO_OUTPUT_REASON = "Cannot create output file.";
inline constexpr const char* NO_KEY_REASON = "unable to find unused color in image to use as key";

// A borrowed RGBA image: width * height pixels of 4 bytes, rows top to bottom, straight alpha.
struct RgbaView {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Traces an image into SVG text. When the five sampled rows (top, quarter, half, three quarters,
// bottom) hold at least 0.2 * 2 * width fully transparent pixels, the image is keyed: every fully
// transparent pixel is left out and no path paints it, while partly transparent ones keep their
// colour (the call fails with NO_KEY_REASON when
// none of the twelve candidate key colours is free in the image). Otherwise alpha is ignored.
// Deterministic: the same pixels always give the same text.
Result<std::string> trace_rgba(RgbaView image);

// Reads the image file at `input` (any format the image decoders know), traces it and writes the
// SVG to `output`, which is created exclusively (it must not exist yet) with mode 0600 once the
// trace succeeded. Fails with NO_INPUT_REASON when the file cannot be read or decoded,
// NO_KEY_REASON, or NO_OUTPUT_REASON when the output cannot be created; on these failures no
// output exists. Writing into the created output failing throws std::system_error: the caller's
// job ends abnormally.
Result<void> trace_file(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace pagemint::trace
