/*
 * Makes a PNG preview from a picture's bytes. The command entry refuses a file over the byte limit
 * with a sentence, then runs the blocking job on the blocking pool. The job decodes the picture,
 * gives it three or four channels, shrinks its longer side to MAX_PREVIEW_SIDE and encodes a PNG.
 * The completion answers the PNG bytes, or a sentence for any step that failed.
 */
#include "commands/image_preview.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "commands/router.hpp"
#include "image/image.hpp"
#include "runtime/runtime.hpp"

namespace pagemint::commands {

Result<std::vector<std::uint8_t>> render_image_preview_blocking_job(std::vector<std::uint8_t> image_data) {
  auto decoded = image::decode_image(image_data);
  if (!decoded) return fail("Failed to decode image: " + decoded.error().message);
  // Three- and four-channel pictures are moved in as they are; any other channel count is
  // converted to RGBA first.
  image::Image picture = decoded->channels == 3 || decoded->channels == 4 ? std::move(*decoded)
                                                                          : image::to_rgba(*decoded);
  const std::uint32_t longer = std::max(picture.width, picture.height);
  if (longer > MAX_PREVIEW_SIDE) {
    // For example, 4096x1000 gives f = 0.5 and a preview of 2048x500. A 5000x1 strip gives 0.4096
    // for the height, which rounds to 0, so the max keeps it at 1.
    const double f = static_cast<double>(MAX_PREVIEW_SIDE) / longer;
    const auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(picture.width * f)));
    const auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(picture.height * f)));
    auto shrunk = image::resize_lanczos3(picture, w, h);
    if (!shrunk) return fail("Failed to resize image: " + shrunk.error().message);
    picture = std::move(*shrunk);
  }
  auto png = image::encode_png(picture);
  if (!png) return fail("Failed to encode image preview: " + png.error().message);
  return png;
}

namespace {

// With the 10 MB limit, a 10485761-byte file is 10.00000095 MB. The digits "10.00" through
// "10.00000" do not read as larger than the limit, so the message shows "10.000001 MB", at six
// digits.
std::string too_large_text(std::size_t size) {
  const double limit = static_cast<double>(MAX_PREVIEW_IMAGE_BYTES) / 1048576.0;
  const double mb = static_cast<double>(size) / 1048576.0;
  // Two decimals, or as many more as it takes for a size just past the limit to read as more.
  std::string shown;
  for (int digits = 2; digits <= 9; ++digits) {
    shown = fmt::format("{:.{}f}", mb, digits);
    if (std::stod(shown) > limit) break;
  }
  return fmt::format("Image data size ({} MB) exceeds maximum allowed size ({:.2f} MB)", shown, limit);
}

}  // namespace

void run_render_image_preview(std::vector<std::uint8_t> image_data, Reply reply) {
  // An oversized file is refused here, before any decoding is spawned.
  if (image_data.size() > MAX_PREVIEW_IMAGE_BYTES) return reply(fail(too_large_text(image_data.size())));
  runtime::spawn_blocking(
      "render_image_preview_blocking_job",
      [image_data = std::move(image_data)]() mutable -> Result<std::string> {
        auto png = render_image_preview_blocking_job(std::move(image_data));
        if (!png) return fail(std::move(png.error().message));
        return answer_bytes(*png);
      },
      [reply = std::move(reply)](runtime::Join<Result<std::string>> joined) mutable {
        // A failed join means the blocking task itself failed, so the runtime's description is
        // answered instead of the job's result.
        if (!joined) return reply(fail("Image preview task failed: " + joined.error().description));
        reply(std::move(*joined));
      });
}

}  // namespace pagemint::commands
