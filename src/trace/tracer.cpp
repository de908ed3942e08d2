// The tracer's pipeline: clustering, boundary walking, curve fitting, SVG writing.

#include "trace/tracer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "image/image.hpp"
#include "trace/cluster.hpp"
#include "trace/contour.hpp"
#include "trace/fit.hpp"
#include "trace/settings.hpp"

namespace pagemint::trace {

namespace {

using namespace detail;

static_assert(PATH_PRECISION == 2, "the number writer below writes hundredths");

// Appends a number with at most two decimals, trailing zeros and point dropped, then a blank
// unless `blank` is false. -0 is written 0.
void put_number(std::string& s, double v, bool blank = true) {
  long long h = std::llround(v * 100.0);
  if (h < 0) {
    s.push_back('-');
    h = -h;
  }
  char buf[24];
  int n = 0;
  long long whole = h / 100;
  int frac = static_cast<int>(h % 100);
  do {
    buf[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole);
  while (n) s.push_back(buf[--n]);
  if (frac) {
    s.push_back('.');
    s.push_back(static_cast<char>('0' + frac / 10));
    if (frac % 10) s.push_back(static_cast<char>('0' + frac % 10));
  }
  if (blank) s.push_back(' ');
}

void put_hex(std::string& s, std::uint8_t v) {
  static constexpr char digits[] = "0123456789ABCDEF";
  s.push_back(digits[v >> 4]);
  s.push_back(digits[v & 15]);
}

void put_curve(std::string& s, const Curve& c, Vec origin) {
  s.push_back('M');
  put_number(s, c.start.x - origin.x);
  put_number(s, c.start.y - origin.y);
  for (const auto& seg : c.segments) {
    s.push_back('C');
    put_number(s, seg.c1.x - origin.x);
    put_number(s, seg.c1.y - origin.y);
    put_number(s, seg.c2.x - origin.x);
    put_number(s, seg.c2.y - origin.y);
    put_number(s, seg.end.x - origin.x);
    put_number(s, seg.end.y - origin.y);
  }
  s += "Z ";
}

}  // namespace

Result<std::string> trace_rgba(RgbaView image) {
  if (image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return fail("image buffer does not match its size");
  auto clustered = cluster(image);
  if (!clustered) return tl::unexpected(clustered.error());
  const Clustering& cl = *clustered;
  Contours walked = walk_boundaries(cl);

  // Outlines per region; the painting order is by the area inside the outer outline, largest
  // first: a region lying in another's hole is always smaller than that region's outline, and
  // regions of equal outline area never overlap.
  const std::uint32_t region_count = static_cast<std::uint32_t>(cl.regions.size());
  std::vector<std::uint32_t> start(region_count + 1, 0);
  std::vector<std::int64_t> outer_area(region_count, 0);
  for (const Contour& c : walked.contours) {
    // A hole without keyed-out pixels is covered by the regions painted later; leaving it out
    // keeps this region under them so that no seam shows.
    if (c.area2 < 0 && !c.has_keyed) continue;
    ++start[c.region + 1];
    if (c.area2 > 0) outer_area[c.region] += c.area2;
  }
  for (std::uint32_t r = 0; r < region_count; ++r) start[r + 1] += start[r];
  std::vector<std::uint32_t> by_region(start.back());
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t k = 0; k < walked.contours.size(); ++k) {
      const Contour& c = walked.contours[k];
      if (c.area2 < 0 && !c.has_keyed) continue;
      // Outer outline first: it holds the region's first point.
      if (c.area2 > 0 && fill[c.region] != start[c.region]) {
        by_region[fill[c.region]++] = by_region[start[c.region]];
        by_region[start[c.region]] = k;
      } else {
        by_region[fill[c.region]++] = k;
      }
    }
  }
  std::vector<std::uint32_t> order;
  for (std::uint32_t r = 0; r < region_count; ++r)
    if (cl.regions[r].visible && start[r + 1] > start[r]) order.push_back(r);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return outer_area[a] > outer_area[b]; });

  std::string svg;
  svg.reserve(256 + walked.points.size() * 24);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<!-- Generator: Pagemint colour tracer -->\n";
  svg += "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  svg += std::to_string(image.width);
  svg += "\" height=\"";
  svg += std::to_string(image.height);
  svg += "\">\n";

  FitScratch scratch;
  Curve curve;
  for (std::uint32_t r : order) {
    svg += "\t<path d=\"";
    Vec origin;
    for (std::uint32_t k = start[r]; k < start[r + 1]; ++k) {
      const Contour& c = walked.contours[by_region[k]];
      fit_outline(walked.points.data() + c.first, c.count, scratch, curve);
      if (k == start[r]) {
        // Round the origin once so that the written offsets and translate add up exactly.
        origin = {std::round(curve.start.x * 100) / 100, std::round(curve.start.y * 100) / 100};
      }
      put_curve(svg, curve, origin);
    }
    const Region& reg = cl.regions[r];
    svg += "\" fill=\"#";
    put_hex(svg, reg.r);
    put_hex(svg, reg.g);
    put_hex(svg, reg.b);
    svg += "\" transform=\"translate(";
    put_number(svg, origin.x, false);
    svg.push_back(',');
    put_number(svg, origin.y, false);
    svg += ")\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

Result<void> trace_file(const std::filesystem::path& input, const std::filesystem::path& output) {
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(input, std::ios::binary);
    if (!in) return fail(NO_INPUT_REASON);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(NO_INPUT_REASON);
  }
  auto decoded = image::decode_image(bytes);
  if (!decoded) return fail(NO_INPUT_REASON);
  bytes = {};
  image::Image rgba = decoded->channels == 4 ? std::move(*decoded) : image::to_rgba(*decoded);

  int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(NO_OUTPUT_REASON);
  auto svg = trace_rgba({rgba.pixels, rgba.width, rgba.height});
  if (!svg) {
    ::close(fd);
    return tl::unexpected(svg.error());
  }
  const char* p = svg->data();
  std::size_t left = svg->size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      throw std::system_error(err, std::generic_category(), "Failed to write SVG output");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "Failed to write SVG output");
  return {};
}

}  // namespace pagemint::trace
