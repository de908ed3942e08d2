// The tracer's pipeline: clustering, boundary walking, curve fitting, SVG writing.

#include "trace/tracer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include <spng.h>
#include <system_error>

#include "image/image.hpp"
#include "trace/cluster.hpp"
#include "trace/contour.hpp"
#include "trace/fit.hpp"
#include "trace/settings.hpp"
#include "platform/files.hpp"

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

// The file's pixels as 8-bit RGBA.
struct Decoded {
  PixelArray<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// PNG files (what the vectoriser hands over) are decoded straight into a mapped array: its pages
// arrive zeroed from the system, so the image is written once instead of cleared and written.
// Other formats go through the general decoders.
std::optional<Decoded> decode_file(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Decoded out;
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0) {
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    if (!ctx) return std::nullopt;
    spng_set_chunk_limits(ctx.get(), 64u * 1024 * 1024, 64u * 1024 * 1024);
    spng_ihdr ihdr{};
    std::size_t size = 0;
    if (spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) || spng_get_ihdr(ctx.get(), &ihdr) ||
        std::uint64_t{ihdr.width} * ihdr.height * 4 > image::MAX_DECODE_BYTES ||
        spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) ||
        size != std::size_t{ihdr.width} * ihdr.height * 4)
      return std::nullopt;
    out.pixels = PixelArray<std::uint8_t>(size);
    if (spng_decode_image(ctx.get(), out.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) return std::nullopt;
    out.width = ihdr.width;
    out.height = ihdr.height;
    return out;
  }
  auto decoded = image::decode_image(bytes);
  if (!decoded) return std::nullopt;
  const image::Image rgba = decoded->channels == 4 ? std::move(*decoded) : image::to_rgba(*decoded);
  out.pixels = PixelArray<std::uint8_t>(rgba.pixels.size());
  if (!rgba.pixels.empty()) std::memcpy(out.pixels.data(), rgba.pixels.data(), rgba.pixels.size());
  out.width = rgba.width;
  out.height = rgba.height;
  return out;
}

}  // namespace

Result<std::string> trace_rgba(RgbaView image) {
  if (image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return fail("image buffer does not match its size");
  auto clustered = cluster(image);
  if (!clustered) return tl::unexpected(clustered.error());
  const Clustering& cl = *clustered;
  Outlines walked = walk_boundaries(cl);
  const std::uint32_t region_count = static_cast<std::uint32_t>(cl.regions.size());

  // Stacking: every region is painted with its holes filled, over the regions that enclose it,
  // so that neighbours overlap instead of meeting at a seam. Only keyed-out areas are cut out,
  // from every visible region whose filled outline holds them (up to the next keyed-out area,
  // whose own cut already covers them).
  std::vector<std::uint32_t> cut_start(region_count + 1, 0);
  std::vector<std::uint32_t> cuts;
  {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // region, keyed area
    for (std::uint32_t k = 0; k < region_count; ++k) {
      if (!cl.regions[k].keyed) continue;
      for (std::uint32_t e = walked.encloser[k]; e != NO_REGION && !cl.regions[e].keyed; e = walked.encloser[e])
        if (cl.regions[e].visible) pairs.emplace_back(e, k);
    }
    for (const auto& p : pairs) ++cut_start[p.first + 1];
    for (std::uint32_t r = 0; r < region_count; ++r) cut_start[r + 1] += cut_start[r];
    cuts.resize(pairs.size());
    std::vector<std::uint32_t> fill(cut_start.begin(), cut_start.end() - 1);
    for (const auto& p : pairs) cuts[fill[p.first]++] = p.second;
  }

  // Painting order: by the area inside the outer outline, largest first. A region lying in
  // another's hole is always smaller than that region's outline, and regions of equal outline
  // area never overlap.
  std::vector<std::uint32_t> order;
  for (std::uint32_t r = 0; r < region_count; ++r)
    if (cl.regions[r].visible) order.push_back(r);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return walked.outer[a].area2 > walked.outer[b].area2;
  });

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
  std::vector<Point> reversed;
  for (std::uint32_t r : order) {
    svg += "\t<path d=\"";
    const Outline& outer = walked.outer[r];
    fit_outline(walked.points.data() + outer.first, outer.count, scratch, curve);
    // Round the origin once so that the written offsets and the translation add up exactly.
    const Vec origin{std::round(curve.start.x * 100) / 100, std::round(curve.start.y * 100) / 100};
    put_curve(svg, curve, origin);
    for (std::uint32_t c = cut_start[r]; c < cut_start[r + 1]; ++c) {
      // A cut runs against the outer outline so that the non-zero fill rule leaves it empty.
      const Outline& hole = walked.outer[cuts[c]];
      reversed.assign(walked.points.begin() + hole.first, walked.points.begin() + hole.first + hole.count);
      std::reverse(reversed.begin(), reversed.end());
      fit_outline(reversed.data(), hole.count, scratch, curve);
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
    std::ifstream in(input, std::ios::binary | std::ios::ate);
    if (!in) return fail(NO_INPUT_REASON);
    // Read in one piece at the size the file has now; a byte-wise copy cost more than the read.
    const std::streamoff size = in.tellg();
    if (size < 0) return fail(NO_INPUT_REASON);
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return fail(NO_INPUT_REASON);
  }
  auto decoded = decode_file(bytes);
  if (!decoded) return fail(NO_INPUT_REASON);
  bytes = {};

  auto svg = trace_rgba({{decoded->pixels.data(), decoded->pixels.size()}, decoded->width, decoded->height});
  if (!svg) return tl::unexpected(svg.error());
  decoded.reset();
  // Created only once there is something to write: the output exists exactly when we made it.
  auto file = platform::create_new_file(output);
  if (!file) return fail(NO_OUTPUT_REASON);
  if (const auto err = platform::write_all(*file, svg->data(), svg->size())) {
    throw std::system_error(err, "Failed to write SVG output");
  }
  if (const auto err = file->close()) throw std::system_error(err, "Failed to write SVG output");
  return {};
}

}  // namespace pagemint::trace
