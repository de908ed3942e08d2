// The vectoriser's steps around the tracer. Nothing is logged: every failure is the answer.

#include "qr/vectorize.hpp"

#include <system_error>
#include <vector>

#include "image/image.hpp"
#include "trace/tracer.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/temp.hpp"
#include "util/utf8.hpp"

namespace pagemint::qr {

namespace {

namespace fs = std::filesystem;

std::string os_reason(const std::error_code& err) { return err.message(); }

// The call's private folder: made by mkdtemp, so that nobody else can have made it or put
// anything into it, and removed with whatever is inside when the call ends in any way.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  // Creates the folder inside the system's temporary folder.
  std::error_code create(const std::string& stem) {
    auto made = platform::make_private_folder(stem);
    if (!made) return made.error();
    path_ = std::move(*made);
    return {};
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Result<void> write_new_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  auto file = platform::create_new_file(path);
  if (!file) return fail("Failed to create temp file: " + os_reason(file.error()));
  if (const auto err = platform::write_all(*file, bytes.data(), bytes.size())) {
    return fail("Failed to write temp file: " + os_reason(err));
  }
  if (const auto err = file->close()) return fail("Failed to write temp file: " + os_reason(err));
  return {};
}

Result<std::string> read_text(const fs::path& path) {
  auto file = platform::open_file(path);
  if (!file) return fail("Failed to read SVG file: " + os_reason(file.error()));
  std::string text;
  char buf[1 << 16];
  for (;;) {
    auto n = platform::read_some(*file, buf, sizeof buf);
    if (!n) return fail("Failed to read SVG file: " + os_reason(n.error()));
    if (*n == 0) break;
    text.append(buf, *n);
  }
  if (!util::valid_utf8(text)) return fail("Failed to read SVG file: stream did not contain valid UTF-8");
  return text;
}

}  // namespace

Result<std::string> vectorize_logo_to_svg(std::span<const std::uint8_t> logo, const LogoTracer& tracer) {
  auto decoded = image::decode_image(logo);
  if (!decoded) return fail("Failed to load logo image: " + decoded.error().message);

  // Straight RGBA, opaque where the source has no alpha.
  image::Image rgba = decoded->channels == 4 ? std::move(*decoded) : image::to_rgba(*decoded);
  auto png = image::encode_png(rgba);
  if (!png) return fail("Failed to encode logo as PNG: " + png.error().message);
  rgba = {};

  const std::string stem = "logo_vectorize_" + std::to_string(platform::process_id()) + "_";
  PrivateFolder folder;
  if (const auto err = folder.create(stem)) return fail("Failed to create temp file: " + os_reason(err));
  // The folder's random part makes the file names unique to the call as well.
  const std::string name = folder.path().filename().string();
  const fs::path png_path = folder.path() / (name + ".png");
  const fs::path svg_path = folder.path() / (name + ".svg");

  if (auto written = write_new_file(png_path, *png); !written) return tl::unexpected(written.error());
  png->clear();
  png->shrink_to_fit();

  if (auto traced = tracer(png_path, svg_path); !traced)
    return fail("Failed to vectorize logo: " + traced.error().message);
  return read_text(svg_path);
}

Result<std::string> vectorize_logo_to_svg(std::span<const std::uint8_t> logo) {
  return vectorize_logo_to_svg(logo, [](const fs::path& png, const fs::path& svg) { return trace::trace_file(png, svg); });
}

}  // namespace pagemint::qr
