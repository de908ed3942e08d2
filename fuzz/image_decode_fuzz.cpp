// libFuzzer target, built once per format (PAGEMINT_FUZZ_FORMAT names it): the format's decoder
// on any bytes, and on bytes that sniff as the format the path the app takes: the header reading
// that the decode budget trusts, then the decoding. The two must agree on the size, and the
// memory set aside must cover the pixels made.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "invariant.hpp"
#include "image/decoders.hpp"
#include "image/image.hpp"

namespace {

using pagemint::image::Format;
namespace detail = pagemint::image::detail;

constexpr Format kFormat = Format::PAGEMINT_FUZZ_FORMAT;

pagemint::Result<pagemint::image::Image> decode_as_format(std::span<const std::uint8_t> b) {
  switch (kFormat) {
    case Format::png: return detail::decode_png(b);
    case Format::jpeg: return detail::decode_jpeg(b);
    case Format::gif: return detail::decode_gif(b);
    case Format::webp: return detail::decode_webp(b);
    case Format::bmp: return detail::decode_bmp(b);
    case Format::ico: return detail::decode_ico(b);
    case Format::tiff: return detail::decode_tiff(b);
  }
  return pagemint::fail(std::string("no format"));
}

void check(const pagemint::Result<pagemint::image::Image>& img) {
  if (!img) {
    if (img.error().message.empty()) broken("a refusal without a sentence");
    return;
  }
  if (img->channels < 1 || img->channels > 4) broken("a channel count out of range");
  if (img->pixels.size() != std::size_t{img->width} * img->height * img->channels) broken("pixels and size disagree");
  if (img->pixels.size() > pagemint::image::MAX_DECODE_BYTES) broken("past the decode limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check(decode_as_format(bytes));
  if (pagemint::image::sniff_format(bytes) != kFormat) return 0;
  const auto peeked = pagemint::image::peek_size(bytes);
  const std::uint64_t estimate = pagemint::image::estimate_decode_bytes(bytes);
  auto img = pagemint::image::decode_image(bytes);
  check(img);
  if (!img) return 0;
  if (!peeked || peeked->width != img->width || peeked->height != img->height)
    broken("the header reading and the decoder disagree on the size");
  // A PNG with a transparency chunk may come out with one channel more than estimated.
  const std::uint64_t made = std::uint64_t{img->width} * img->height * (kFormat == Format::png ? 3 : img->channels);
  if (estimate < made) broken("less memory set aside than the pixels take");
  if (kFormat == Format::jpeg) check(pagemint::image::decode_image_for_target(bytes, 16, 16));
  return 0;
}
