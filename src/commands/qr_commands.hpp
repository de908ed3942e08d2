#pragma once
// The generate_qr_code and vectorize_logo commands: their limits, checked before any work, and
// their blocking-pool jobs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"
#include "util/invoke.hpp"
#include "util/result.hpp"

namespace pagemint::commands {

// Largest logo side in pixels; a side of exactly this passes.
inline constexpr std::uint32_t MAX_LOGO_DIMENSION = 10000;

// The ratio the renderer is given: 0.2 when absent; otherwise it must be above 0 and within
// 0.1 .. 0.3 (0.4 when `error_correction` is exactly "H"), compared in single precision.
// Fails with "Logo size ratio must be greater than 0, but got <r:.2>" or
// "Logo size ratio must be between 0.1 and <30|40>% (inclusive) for error correction level
// <level>, but got <r:.2>".
Result<float> check_logo_size_ratio(std::optional<float> ratio, std::string_view error_correction);

// At most 5 MiB; fails with "Logo data size (<MB:.2> MB) exceeds maximum allowed size (5.00 MB).
// Please use a smaller image."
Result<void> check_logo_bytes(std::size_t length);

// Each side at most MAX_LOGO_DIMENSION; fails with "Logo image dimensions (<w>x<h> pixels) are
// too large. Maximum allowed dimension is 10000 pixels. The image will be automatically resized
// if uploaded through the UI."
Result<void> check_logo_dimensions(std::uint32_t width, std::uint32_t height);

// On a blocking-pool thread: decodes a non-empty logo once to check it ("Failed to decode logo
// image data: <reason>. Please ensure the image is in a valid format (PNG, JPEG, etc.)." or the
// dimension sentence), then renders the options and keeps the PNG bytes.
Result<std::vector<std::uint8_t>> generate_qr_code_blocking_job(records::QRCodeOptions options);

// On a blocking-pool thread: refuses a logo with a side over MAX_LOGO_DIMENSION before tracing
// (the dimension sentence), then traces it into SVG text.
Result<std::string> vectorize_logo_blocking_job(std::vector<std::uint8_t> logo_data);

// The commands' tasks, on a worker, after their arguments were read. Each answers once and never
// holds the worker while its job runs. A job that throws answers "QR code generation task
// failed: <description>" / "Logo vectorization task failed: <description>".
void run_generate_qr_code(records::QRCodeOptions options, Reply reply);
void run_vectorize_logo(std::vector<std::uint8_t> logo_data, Reply reply);

}  // namespace pagemint::commands
