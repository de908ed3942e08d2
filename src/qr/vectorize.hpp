#pragma once
// Logo vectoriser: a raster logo file in, the SVG text of its traced colour regions out. The
// tracing goes through two temporary files (the image handed to the tracer and its output).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "util/result.hpp"

namespace pagemint::qr {

// Traces the image file at the first path into an SVG file at the second (which it creates);
// answers a reason text on failure.
using LogoTracer = std::function<Result<void>(const std::filesystem::path& png, const std::filesystem::path& svg)>;

// Decodes `logo` (any format the image decoders recognise), hands it to the colour tracer as an
// 8-bit RGBA PNG file and answers the SVG document it writes. Both temporary files live in a
// private folder ("logo_vectorize_" + process id + a random part, mode 0700) inside the system's
// temporary folder; they are named from the same stem with ".png" and ".svg", created exclusively
// with mode 0600, and removed with their folder when the call ends, on success, failure or an
// exception. Fails with, in order of the steps: "Failed to load logo image: ", "Failed to encode
// logo as PNG: ", "Failed to create temp file: ", "Failed to write temp file: ", "Failed to
// vectorize logo: " or "Failed to read SVG file: ", each followed by the cause. Exceptions of the
// tracer (a failed write of its output) pass through. Safe to call from any number of threads.
Result<std::string> vectorize_logo_to_svg(std::span<const std::uint8_t> logo);

// The same with another tracer in place of the colour tracer (tests inject failures with it).
Result<std::string> vectorize_logo_to_svg(std::span<const std::uint8_t> logo, const LogoTracer& tracer);

}  // namespace pagemint::qr
