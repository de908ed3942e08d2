// PNG reading and writing through libspng.

#include <memory>

#include <fmt/format.h>
#include <spng.h>

#include "image/decoders.hpp"

namespace pagemint::image {

namespace {

struct CtxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

std::string spng_reason(int err) { return spng_strerror(err); }

// A decoder over `bytes` with its header read.
Result<Ctx> open_png(std::span<const std::uint8_t> bytes, spng_ihdr& ihdr) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return fail("PNG decoder could not be created");
  // Chunks beyond these sizes are not images we draw; they only cost memory.
  spng_set_chunk_limits(ctx.get(), 64u * 1024 * 1024, 64u * 1024 * 1024);
  spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
  if (int err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()))
    return fail("Invalid PNG data: " + spng_reason(err));
  if (int err = spng_get_ihdr(ctx.get(), &ihdr)) return fail("Invalid PNG data: " + spng_reason(err));
  return ctx;
}

}  // namespace

Result<PngInfo> read_png_info(std::span<const std::uint8_t> bytes) {
  spng_ihdr ihdr{};
  auto ctx = open_png(bytes, ihdr);
  if (!ctx) return tl::unexpected(ctx.error());
  return PngInfo{ihdr.width, ihdr.height, ihdr.color_type, ihdr.bit_depth};
}

namespace detail {

Result<Image> decode_png(std::span<const std::uint8_t> bytes) {
  spng_ihdr ihdr{};
  auto ctx = open_png(bytes, ihdr);
  if (!ctx) return tl::unexpected(ctx.error());
  spng_trns trns{};
  const bool has_trns = spng_get_trns(ctx->get(), &trns) == 0;
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || has_trns;
  const int fmt = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  const std::uint8_t channels = alpha ? 4 : 3;
  if (auto ok = check_decode_size(ihdr.width, ihdr.height, channels); !ok) return tl::unexpected(ok.error());
  std::size_t out_size = 0;
  if (int err = spng_decoded_image_size(ctx->get(), fmt, &out_size))
    return fail("Invalid PNG data: " + spng_reason(err));
  auto img = make_image(ihdr.width, ihdr.height, channels);
  if (!img) return img;
  if (out_size != img->pixels.size()) return fail("Invalid PNG data: unexpected decoded size");
  if (int err = spng_decode_image(ctx->get(), img->pixels.data(), out_size, fmt, SPNG_DECODE_TRNS))
    return fail("Invalid PNG data: " + spng_reason(err));
  return img;
}

}  // namespace detail

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  if (image.channels != 3 && image.channels != 4)
    return fail(fmt::format("PNG encoding needs 3 or 4 channels, not {}", image.channels));
  if (image.width == 0 || image.height == 0) return fail("PNG encoding needs a non-empty image");
  const std::size_t expected = std::size_t{image.width} * image.height * image.channels;
  if (image.pixels.size() != expected)
    return fail(fmt::format("PNG encoding got {} bytes of pixels for {}x{}x{}", image.pixels.size(), image.width,
                            image.height, image.channels));
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return fail("PNG encoder could not be created");
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Our images are flat colour areas: a fast deflate level compresses them nearly as well.
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_UP);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = image.channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  if (int err = spng_set_ihdr(ctx.get(), &ihdr)) return fail(spng_reason(err));
  if (int err = spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                  SPNG_ENCODE_FINALIZE))
    return fail(spng_reason(err));
  std::size_t len = 0;
  int err = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &len, &err);
  if (!buf) return fail(spng_reason(err));
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
  std::free(buf);
  return out;
}

}  // namespace pagemint::image
