// The vectoriser's steps around the tracer. Nothing is logged: every failure is the answer.

#include "qr/vectorize.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "image/image.hpp"
#include "trace/tracer.hpp"
#include "util/fd_write.hpp"

namespace pagemint::qr {

namespace {

namespace fs = std::filesystem;

std::string os_reason(int err) { return std::system_category().message(err); }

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

  // Creates the folder inside the system's temporary folder; answers an errno value on failure.
  int create(const std::string& stem) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return ec.value();
    std::string tmpl = (base / (stem + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return errno;
    path_ = tmpl;
    return 0;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Valid UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned min;
    if ((c & 0xE0) == 0xC0) extra = 1, min = 0x80, c &= 0x1F;
    else if ((c & 0xF0) == 0xE0) extra = 2, min = 0x800, c &= 0x0F;
    else if ((c & 0xF8) == 0xF0) extra = 3, min = 0x10000, c &= 0x07;
    else return false;
    if (end - p <= extra) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[k] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

Result<void> write_new_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("Failed to create temp file: " + os_reason(errno));
  if (const int err = util::write_all(fd, bytes.data(), bytes.size()); err != 0) {
    ::close(fd);
    return fail("Failed to write temp file: " + os_reason(err));
  }
  if (::close(fd) != 0) return fail("Failed to write temp file: " + os_reason(errno));
  return {};
}

Result<std::string> read_text(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail("Failed to read SVG file: " + os_reason(errno));
  std::string text;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail("Failed to read SVG file: " + os_reason(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(text)) return fail("Failed to read SVG file: stream did not contain valid UTF-8");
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

  const std::string stem = "logo_vectorize_" + std::to_string(::getpid()) + "_";
  PrivateFolder folder;
  if (int err = folder.create(stem)) return fail("Failed to create temp file: " + os_reason(err));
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
