#include "pdf/images.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "image/image.hpp"
#include "pdf/geometry.hpp"

namespace pagemint::pdf {
namespace {

// Like a minimum that passes over a NaN on either side.
float min_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

float max_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

bool exceeds_pixel_budget(std::uint32_t width, std::uint32_t height, std::uint32_t bytes_per_pixel) {
  return std::uint64_t{width} * height * bytes_per_pixel > image::MAX_DECODE_BYTES;
}

// The alpha plane of a picture with transparency, kept as its soft mask; none when every pixel is
// opaque, so opaque pictures carry no mask.
std::optional<std::vector<std::uint8_t>> alpha_plane(const image::Image& picture) {
  if (!picture.has_alpha()) return std::nullopt;
  const std::size_t ch = picture.channels;
  const std::size_t count = std::size_t{picture.width} * picture.height;
  if (picture.pixels.size() < count * ch) return std::nullopt;
  std::vector<std::uint8_t> alpha(count);
  bool opaque = true;
  for (std::size_t i = 0; i < count; ++i) {
    alpha[i] = picture.pixels[i * ch + ch - 1];
    opaque = opaque && alpha[i] == 255;
  }
  if (opaque) return std::nullopt;
  return alpha;
}

std::optional<std::span<const std::uint8_t>> as_span(const std::optional<std::vector<std::uint8_t>>& mask) {
  if (!mask) return std::nullopt;
  return std::span<const std::uint8_t>(*mask);
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
  void operator()(void* o) const { g_object_unref(o); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

ImageSizing size_image_element(std::uint32_t natural_width, std::uint32_t natural_height,
                               const records::ImageElement& element, float usable_width_pt) {
  float nw = static_cast<float>(natural_width) / PX_PER_MM;
  float nh = static_cast<float>(natural_height) / PX_PER_MM;
  float aspect = nw / nh;
  ImageSizing s;
  if (element.width && element.height) {
    s.width_mm = static_cast<float>(*element.width);
    s.height_mm = static_cast<float>(*element.height);
  } else if (element.width) {
    s.width_mm = static_cast<float>(*element.width);
    s.height_mm = s.width_mm / aspect;
  } else if (element.height) {
    s.height_mm = static_cast<float>(*element.height);
    s.width_mm = aspect * s.height_mm;
  } else {
    float f = min_ignoring_nan(min_ignoring_nan((usable_width_pt / PT_PER_MM) / nw, IMAGE_DEFAULT_MAX_HEIGHT_MM / nh), 1.0f);
    s.width_mm = nw * f;
    s.height_mm = nh * f;
  }
  s.width_px = to_pixels(s.width_mm * PX_PER_MM);
  s.height_px = to_pixels(s.height_mm * PX_PER_MM);
  // A thin picture (3000 x 3 pixels, say) keeps a side narrower than one pixel at its size on
  // the page; it keeps one row or column of pixels, drawn at that size.
  if (s.width_px == 0 && s.width_mm > 0) s.width_px = 1;
  if (s.height_px == 0 && s.height_mm > 0) s.height_px = 1;
  return s;
}

LogoLayout layout_vector_logo(float svg_width, float svg_height, float qr_side_mm, float ratio) {
  LogoLayout l;
  l.side_mm = ratio * qr_side_mm;
  float target = l.side_mm * 3.0f * PX_PER_MM;
  float aspect = svg_width / svg_height;
  if (aspect >= 1.0f) {
    l.width_px = to_pixels(target);
    l.height_px = to_pixels(static_cast<float>(l.width_px) / aspect);
  } else {
    l.height_px = to_pixels(target);
    l.width_px = to_pixels(aspect * static_cast<float>(l.height_px));
  }
  return l;
}

Result<void> place_qr_code(Document& document, std::span<const std::uint8_t> png, const records::Position& position,
                           std::uint32_t size_px, float left_margin_mm, float bottom_margin_mm) {
  auto info = image::read_png_info(png);
  if (!info) return fail("Failed to create PNG decoder: " + info.error().message);
  auto decoded = image::decode_image(png);
  if (!decoded) return fail("Failed to decode PNG frame: " + decoded.error().message);
  bool rgba = info->color_type == 6;
  if (info->color_type != 2 && !rgba) return fail(std::string("Unsupported PNG color type"));
  // A see-through background prints in its stored colour, fully opaque: ruled lines showing
  // through the quiet zone and the light modules make a printed code unreadable.
  image::Image rgb = decoded->channels == 3 ? std::move(*decoded) : image::to_rgb(*decoded);
  std::uint64_t needed = std::uint64_t{info->width} * info->height * 3;
  if (rgb.channels != 3 || rgb.width != info->width || rgb.height != info->height || rgb.pixels.size() < needed) {
    return fail(std::string(rgba ? "Failed to create RGB image from converted data"
                                  : "Failed to create RGB image from PNG data"));
  }
  return place_qr_picture(document, rgb, position, size_px, left_margin_mm, bottom_margin_mm);
}

Result<void> place_qr_picture(Document& document, const image::Image& rgb, const records::Position& position,
                              std::uint32_t size_px, float left_margin_mm, float bottom_margin_mm) {
  float w = static_cast<float>(rgb.width) / PX_PER_MM;
  float h = static_cast<float>(rgb.height) / PX_PER_MM;
  if (!(w > 0) || !(h > 0)) {
    return fail(fmt::format("Decoded PNG has zero width/height: width={}mm, height={}mm (pixels: {}x{})",
                            shortest(w), shortest(h), rgb.width, rgb.height));
  }
  float side = static_cast<float>(size_px) / PX_PER_MM;
  ImagePlacement placement{left_margin_mm + static_cast<float>(position.x),
                           bottom_margin_mm + static_cast<float>(position.y), side / w, side / h, 96};
  auto added = document.add_image({rgb.width, rgb.height, rgb.pixels, std::nullopt, true}, placement);
  if (!added) return fail("Failed to place QR code: " + added.error().message);
  return {};
}

Result<PreparedImage> prepare_image_element(const records::ImageElement& element, float usable_width_pt) {
  // The decoded picture, its resampled and RGB copies are held under one share of the process's
  // decoding budget, so parallel exports of large pictures take turns instead of piling up.
  // A picture much larger than its place on the page is decoded no larger than the resampling
  // after it needs (several times its size on the page): its size on the page comes from the
  // header, before any pixel is decoded. `scale` is what the decoding reduced it by.
  const auto header = image::peek_size(element.image_data);
  const ImageSizing planned =
      header ? size_image_element(header->width, header->height, element, usable_width_pt) : ImageSizing{};
  const bool for_target = header && planned.width_px > 0 && planned.height_px > 0 &&
                          !exceeds_pixel_budget(planned.width_px, planned.height_px, 3);
  std::uint64_t need = for_target ? image::estimate_decode_bytes_for_target(element.image_data, planned.width_px,
                                                                            planned.height_px)
                                  : image::estimate_decode_bytes(element.image_data);
  if (header && !exceeds_pixel_budget(planned.width_px, planned.height_px, 7))
    need += std::uint64_t{planned.width_px} * planned.height_px * 7;
  auto lease = image::reserve_decode_memory(need);
  if (!lease) return fail("Failed to decode image: " + lease.error().message);

  Result<image::Image> decoded = fail(std::string());
  double scale = 1;
  if (for_target) {
    decoded = image::decode_image_for_target(element.image_data, planned.width_px, planned.height_px, &scale);
  } else {
    decoded = image::decode_image(element.image_data);
  }
  if (!decoded) return fail("Failed to decode image: " + decoded.error().message);
  // The alpha stays with the pixels through the resampling (which weights colour by it, so the
  // colour stored under transparent areas does not bleed) and then becomes the soft mask.
  image::Image picture = std::move(*decoded);
  decoded = image::Image{};

  // The natural size is the file's, also when it was decoded reduced.
  const bool reduced = header && scale < 1;
  const std::uint32_t natural_w = reduced ? header->width : picture.width;
  const std::uint32_t natural_h = reduced ? header->height : picture.height;
  float nw = static_cast<float>(natural_w) / PX_PER_MM;
  float nh = static_cast<float>(natural_h) / PX_PER_MM;
  if (nw == 0 || nh == 0) {
    return fail(fmt::format("Image has invalid dimensions (width: {}mm, height: {}mm), cannot process", shortest(nw),
                            shortest(nh)));
  }
  ImageSizing size = size_image_element(natural_w, natural_h, element, usable_width_pt);
  if (size.width_px == 0 || size.height_px == 0) {
    return fail(fmt::format("Image size {}x{}mm is smaller than one pixel", shortest(size.width_mm),
                            shortest(size.height_mm)));
  }
  if (exceeds_pixel_budget(size.width_px, size.height_px, picture.has_alpha() ? 4 : 3)) {
    return fail(fmt::format("Image size {}x{}mm needs {}x{} pixels, more than the 512 MiB allowed",
                            shortest(size.width_mm), shortest(size.height_mm), size.width_px, size.height_px));
  }
  if (size.width_px != picture.width || size.height_px != picture.height || reduced) {
    // A reduced picture is resampled as the whole picture would be: its last pixels may stand
    // for blocks cut short, so its span is the file's size at its scale.
    auto resized = reduced ? image::resize_lanczos3(picture, size.width_px, size.height_px, natural_w * scale,
                                                    natural_h * scale)
                           : image::resize_lanczos3(picture, size.width_px, size.height_px);
    if (!resized) return fail("Failed to resize image: " + resized.error().message);
    picture = std::move(*resized);
  }
  auto mask = alpha_plane(picture);
  image::Image rgb = picture.channels == 3 ? std::move(picture) : image::to_rgb(picture);
  picture = image::Image{};
  return PreparedImage{std::move(rgb), std::move(mask), size};
}

Result<void> place_prepared_image(Document& document, const PreparedImage& image, const records::Position& position,
                                  float left_margin_mm, float bottom_margin_mm) {
  const ImageSizing& size = image.size;
  float px_w = static_cast<float>(size.width_px) / PX_PER_MM;
  float px_h = static_cast<float>(size.height_px) / PX_PER_MM;
  ImagePlacement placement{left_margin_mm + static_cast<float>(position.x),
                           bottom_margin_mm + static_cast<float>(position.y), size.width_mm / px_w,
                           size.height_mm / px_h, 96};
  auto added = document.add_image({image.rgb.width, image.rgb.height, image.rgb.pixels, as_span(image.mask)}, placement);
  if (!added) return fail("Failed to place image: " + added.error().message);
  return {};
}

Result<void> place_image_element(Document& document, const records::ImageElement& element, float left_margin_mm,
                                 float bottom_margin_mm, float usable_width_pt) {
  auto prepared = prepare_image_element(element, usable_width_pt);
  if (!prepared) return tl::unexpected(prepared.error());
  return place_prepared_image(document, *prepared, element.position, left_margin_mm, bottom_margin_mm);
}

// --- preparing ahead ---

namespace {
// Bytes of decoded pixels the preparations of one page may hold at once; the next element in
// list order is always admitted, so a page of huge images still goes one at a time.
constexpr std::uint64_t PIPELINE_BUDGET_BYTES = 768ull * 1024 * 1024;
}  // namespace

struct ImagePipeline::State {
  std::span<const records::ImageElement> elements;
  float usable_width_pt = 0;
  std::vector<std::uint64_t> cost;  // estimated peak bytes of each preparation
  std::vector<std::optional<Result<PreparedImage>>> results;
  // The first element with the same picture at the same size; its result serves the later ones.
  std::vector<std::size_t> same_as;
  std::vector<std::optional<Result<PreparedImage>>> kept;  // results later elements reuse
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;     // next element to start
  std::size_t taken = 0;    // elements handed over so far
  std::uint64_t held = 0;   // estimated bytes of those started and not yet handed over
  std::size_t helpers = 0;  // posted to the pool and not yet ended
  bool abandoned = false;
  // A pool that cannot start a thread runs the job on the posting thread; a helper there would
  // wait for takes that cannot come, so it ends at once and take() prepares what it finds unstarted.
  std::thread::id owner = std::this_thread::get_id();

  void work() {
    std::unique_lock lock(mutex);
    if (std::this_thread::get_id() == owner) return;
    while (!abandoned && next < elements.size()) {
      const std::size_t index = next++;
      if (same_as[index] != index) continue;
      changed.wait(lock, [&] { return abandoned || index == taken || held + cost[index] <= PIPELINE_BUDGET_BYTES; });
      if (abandoned) return;
      held += cost[index];
      lock.unlock();
      auto result = prepare_image_element(elements[index], usable_width_pt);
      lock.lock();
      results[index] = std::move(result);
      changed.notify_all();
    }
  }
};

namespace {
// One helper of a pipeline on the pool; counts as ended once run, or when the pool drops it
// unrun (a pool that has stopped).
class Helper {
 public:
  explicit Helper(ImagePipeline::State* state) : state_(state) {}
  Helper(Helper&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  Helper& operator=(Helper&&) = delete;
  ~Helper() {
    if (!state_) return;
    // Notified under the lock: the pipeline may be gone as soon as it is released.
    std::lock_guard lock(state_->mutex);
    --state_->helpers;
    state_->changed.notify_all();
  }
  void operator()() { state_->work(); }

 private:
  ImagePipeline::State* state_;
};
}  // namespace

ImagePipeline::ImagePipeline(std::span<const records::ImageElement> elements, float usable_width_pt,
                             util::ElasticPool* pool, std::size_t helpers)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.elements = elements;
  s.usable_width_pt = usable_width_pt;
  s.results.resize(elements.size());
  s.kept.resize(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    std::size_t first = i;
    for (std::size_t j = 0; j < i && first == i; ++j) {
      const auto& a = elements[j];
      const auto& b = elements[i];
      if (s.same_as[j] == j && a.width == b.width && a.height == b.height && a.image_data == b.image_data) first = j;
    }
    s.same_as.push_back(first);
  }
  for (const auto& element : elements) {
    // A decoded image and its RGB copy; a format whose size the header does not tell counts as
    // the whole budget, so it is prepared alone.
    auto size = image::peek_size(element.image_data);
    s.cost.push_back(size ? std::uint64_t{size->width} * size->height * 7 + element.image_data.size()
                          : PIPELINE_BUDGET_BYTES);
  }
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (s.same_as[i] != i) s.cost[i] = 0;
  if (!pool) return;
  const std::size_t n = std::min(std::max<std::size_t>(helpers, 1), elements.size());
  for (std::size_t i = 0; i < n; ++i) {
    {
      std::lock_guard lock(s.mutex);
      ++s.helpers;
    }
    pool->post(Helper(&s));
  }
}

ImagePipeline::~ImagePipeline() {
  std::unique_lock lock(state_->mutex);
  state_->abandoned = true;
  state_->changed.notify_all();
  state_->changed.wait(lock, [&] { return state_->helpers == 0; });
}

Result<PreparedImage> ImagePipeline::take(std::size_t index) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  // A picture met before at the same size: a copy of what that element gave, decoded once.
  if (const std::size_t first = s.same_as[index]; first != index) {
    s.taken = index + 1;
    s.changed.notify_all();
    return *s.kept[first];
  }
  const bool reused = std::find(s.same_as.begin() + static_cast<std::ptrdiff_t>(index) + 1, s.same_as.end(), index) !=
                      s.same_as.end();
  Result<PreparedImage> r = fail(std::string());
  // A helper that has started an element stays until it is done, so with none left it is unstarted.
  s.changed.wait(lock, [&] { return s.results[index].has_value() || s.helpers == 0; });
  if (s.results[index]) {
    r = std::move(*s.results[index]);
    s.results[index].reset();
    s.held -= s.cost[index];
  } else {
    // No helper ran (none asked for, or the pool ran or dropped them here): prepare it here.
    s.next = std::max(s.next, index + 1);
    lock.unlock();
    r = prepare_image_element(s.elements[index], s.usable_width_pt);
    lock.lock();
  }
  if (reused) s.kept[index] = r;
  s.taken = index + 1;
  s.changed.notify_all();
  return r;
}

Result<void> add_vector_logo(Document& document, std::string_view svg, float x_mm, float y_mm, float qr_side_mm,
                             float ratio) {
  // The renderer decodes pictures embedded in the SVG without a limit of its own.
  if (auto ok = image::check_svg_embedded_pictures(svg); !ok)
    return fail("Failed to render SVG: " + ok.error().message);
  GError* raw_error = nullptr;
  // Made from memory with no base file: librsvg then refuses every external reference.
  std::unique_ptr<RsvgHandle, ObjectUnref> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &raw_error));
  std::unique_ptr<GError, GErrorFree> error(raw_error);
  if (!handle) {
    // The XML parser ends its messages with a line break; the sentence must not.
    std::string_view why = error && error->message ? error->message : "unknown error";
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.remove_suffix(1);
    return fail("Failed to parse SVG: " + std::string(why));
  }
  rsvg_handle_set_dpi(handle.get(), 96);

  double sw = 0, sh = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &sw, &sh)) {
    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength width{}, height{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_width, &width, &has_height, &height, &has_viewbox,
                                         &viewbox);
    // Without an absolute size the drawing is as large as its view box, or 100 × 100.
    sw = has_viewbox ? viewbox.width : 100;
    sh = has_viewbox ? viewbox.height : 100;
  }
  auto svg_w = static_cast<float>(sw);
  auto svg_h = static_cast<float>(sh);
  if (!(svg_w > 0) || !(svg_h > 0)) {
    return fail(fmt::format("Invalid SVG dimensions: width={}, height={}", shortest(svg_w), shortest(svg_h)));
  }

  LogoLayout layout = layout_vector_logo(svg_w, svg_h, qr_side_mm, ratio);
  const std::uint32_t pw = layout.width_px, ph = layout.height_px;
  // Cairo's surfaces stop at 32767 pixels a side; the budget keeps memory bounded well before.
  if (pw == 0 || ph == 0 || pw > 32767 || ph > 32767 || exceeds_pixel_budget(pw, ph, 4)) {
    return fail(std::string("Failed to create pixmap for SVG rasterization"));
  }
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return fail(std::string("Failed to create pixmap for SVG rasterization"));
  }
  {
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), static_cast<float>(pw) / svg_w, static_cast<float>(ph) / svg_h);
    RsvgRectangle viewport{0, 0, sw, sh};
    GError* render_error = nullptr;
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &render_error)) {
      std::unique_ptr<GError, GErrorFree> owned(render_error);
      return fail(std::string("Failed to render SVG: ") + (owned ? owned->message : "unknown error"));
    }
  }
  cairo_surface_flush(surface.get());

  // Cairo keeps premultiplied ARGB in native-endian 32-bit words.
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> alpha;
  rgb.reserve(std::size_t{pw} * ph * 3);
  alpha.reserve(std::size_t{pw} * ph);
  for (std::uint32_t y = 0; y < ph; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (std::uint32_t x = 0; x < pw; ++x) {
      std::uint32_t p = row[x];
      auto a = static_cast<std::uint8_t>(p >> 24);
      alpha.push_back(a);
      for (int shift : {16, 8, 0}) {
        auto c = static_cast<float>((p >> shift) & 0xFF);
        float straight = a == 0 ? 0.0f : std::round(c / (static_cast<float>(a) / 255.0f));
        rgb.push_back(static_cast<std::uint8_t>(std::clamp(straight, 0.0f, 255.0f)));
      }
    }
  }
  surface.reset();
  if (rgb.size() != std::size_t{pw} * ph * 3) return fail(std::string("Failed to create RGB image from rasterized SVG"));

  float n = static_cast<float>(pw) / HIRES_PX_PER_MM;
  float o = static_cast<float>(ph) / HIRES_PX_PER_MM;
  if (!(n > 0) || !(o > 0)) {
    return fail(fmt::format("Invalid logo dimensions: width={}mm, height={}mm", shortest(n), shortest(o)));
  }
  float scale = layout.side_mm / max_ignoring_nan(n, o);
  ImagePlacement placement{x_mm + (qr_side_mm - n) * 0.5f, y_mm + (qr_side_mm - o) * 0.5f, scale, scale, 288};
  auto added = document.add_image({pw, ph, rgb, std::span<const std::uint8_t>(alpha)}, placement);
  if (!added) return fail("Failed to place vector logo: " + added.error().message);
  return {};
}

}  // namespace pagemint::pdf
