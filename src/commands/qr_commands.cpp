#include "commands/qr_commands.hpp"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "commands/job_hooks.hpp"
#include "commands/router.hpp"
#include "image/image.hpp"
#include "qr/generator.hpp"
#include "qr/vectorize.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace pagemint::commands {
namespace {

constexpr std::string_view kTarget = "pagemint::commands";

using Clock = std::chrono::steady_clock;

std::string elapsed_ms(Clock::time_point since) {
  return fmt::format("{}", std::chrono::duration<double, std::milli>(Clock::now() - since).count());
}

// Width and height of a logo from its file header (before any pixel is decoded) where the header
// tells them, by decoding otherwise; nothing when the data is no image the decoders accept.
std::optional<std::pair<std::uint32_t, std::uint32_t>> logo_dimensions(std::span<const std::uint8_t> bytes) {
  if (auto size = image::peek_size(bytes)) return std::pair{size->width, size->height};
  if (auto decoded = image::decode_image(bytes)) return std::pair{decoded->width, decoded->height};
  return std::nullopt;
}

}  // namespace

Result<float> check_logo_size_ratio(std::optional<float> ratio, std::string_view error_correction) {
  if (!ratio) return qr::DEFAULT_LOGO_SIZE_RATIO;
  const float r = *ratio;
  if (r <= 0.0f) return fail(fmt::format("Logo size ratio must be greater than 0, but got {:.2f}", r));
  const float upper = error_correction == "H" ? qr::MAX_LOGO_SIZE_RATIO_H : qr::MAX_LOGO_SIZE_RATIO;
  // Written so that a NaN fails too.
  if (!(r >= qr::MIN_LOGO_SIZE_RATIO && r <= upper)) {
    return fail(fmt::format(
        "Logo size ratio must be between 0.1 and {:.0f}% (inclusive) for error correction level {}, but got {:.2f}",
        upper * 100.0f, error_correction, r));
  }
  return r;
}

Result<void> check_logo_bytes(std::size_t length) {
  if (length <= qr::MAX_LOGO_BYTES) return {};
  constexpr double kMiB = 1024.0 * 1024.0;
  return fail(fmt::format(
      "Logo data size ({:.2f} MB) exceeds maximum allowed size ({:.2f} MB). Please use a smaller image.",
      static_cast<double>(length) / kMiB, static_cast<double>(qr::MAX_LOGO_BYTES) / kMiB));
}

Result<void> check_logo_dimensions(std::uint32_t width, std::uint32_t height) {
  if (width <= MAX_LOGO_DIMENSION && height <= MAX_LOGO_DIMENSION) return {};
  return fail(fmt::format(
      "Logo image dimensions ({}x{} pixels) are too large. Maximum allowed dimension is {} pixels. The image will be "
      "automatically resized if uploaded through the UI.",
      width, height, MAX_LOGO_DIMENSION));
}

Result<std::vector<std::uint8_t>> generate_qr_code_blocking_job(records::QRCodeOptions options) {
  detail::run_job_start_hook("generate_qr_code_blocking_job");
  if (options.logo_data && !options.logo_data->empty()) {
    // A logo too large for the limit is refused from its header, before the decoding would
    // spend seconds and hundreds of megabytes (or refuse it for memory) only to be thrown away.
    if (auto size = image::peek_size(*options.logo_data)) {
      if (auto fits = check_logo_dimensions(size->width, size->height); !fits) return fail(fits.error().message);
    }
    auto decoded = image::decode_image(*options.logo_data);
    if (!decoded) {
      return fail("Failed to decode logo image data: " + decoded.error().message +
                  ". Please ensure the image is in a valid format (PNG, JPEG, etc.).");
    }
    if (auto fits = check_logo_dimensions(decoded->width, decoded->height); !fits) return fail(fits.error().message);
  }  // the decoded image is dropped here: the renderer decodes the logo itself
  auto rendered = qr::generate_qr_image(options);
  if (!rendered) return fail(std::move(rendered.error().message));
  return std::move(rendered->png);
}

Result<std::string> vectorize_logo_blocking_job(std::vector<std::uint8_t> logo_data) {
  detail::run_job_start_hook("vectorize_logo_blocking_job");
  // A few megabytes of PNG can hold hundreds of megapixels, which would trace for minutes.
  // Data that is no image is left to the vectoriser, which words that failure itself.
  if (auto size = logo_dimensions(logo_data)) {
    if (auto fits = check_logo_dimensions(size->first, size->second); !fits) return fail(fits.error().message);
  }
  return qr::vectorize_logo_to_svg(std::span<const std::uint8_t>(logo_data));
}

void run_generate_qr_code(records::QRCodeOptions options, Reply reply) {
  const auto started = Clock::now();
  auto ratio = check_logo_size_ratio(options.logo_size_ratio, options.error_correction);
  if (!ratio) return reply(fail(std::move(ratio.error().message)));
  if (options.logo_data) {
    if (auto fits = check_logo_bytes(options.logo_data->size()); !fits) return reply(fail(fits.error().message));
  }
  options.logo_size_ratio = *ratio;  // the renderer always receives one

  runtime::spawn_blocking(
      "generate_qr_code_blocking_job",
      [options = std::move(options)]() mutable -> Result<std::string> {
        auto png = generate_qr_code_blocking_job(std::move(options));
        if (!png) return fail(std::move(png.error().message));
        return answer_bytes(*png);
      },
      [reply = std::move(reply), started](runtime::Join<Result<std::string>> joined) mutable {
        if (!joined) return reply(fail("QR code generation task failed: " + joined.error().description));
        // Written for a failed rendering too.
        log::info(kTarget, "QR code generation completed", {{"duration_ms", elapsed_ms(started)}});
        reply(std::move(*joined));
      });
}

void run_vectorize_logo(std::vector<std::uint8_t> logo_data, Reply reply) {
  if (auto fits = check_logo_bytes(logo_data.size()); !fits) return reply(fail(fits.error().message));
  runtime::spawn_blocking(
      "vectorize_logo_blocking_job",
      [logo_data = std::move(logo_data)]() mutable -> Result<std::string> {
        auto svg = vectorize_logo_blocking_job(std::move(logo_data));
        if (!svg) return fail(std::move(svg.error().message));
        return answer_text(*svg);
      },
      [reply = std::move(reply)](runtime::Join<Result<std::string>> joined) mutable {
        if (!joined) return reply(fail("Logo vectorization task failed: " + joined.error().description));
        reply(std::move(*joined));
      });
}

}  // namespace pagemint::commands
