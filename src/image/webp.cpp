// WebP through libwebp; an animation gives its first frame.

#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/decoders.hpp"

namespace pagemint::image::detail {

// Decodes a WebP image's first frame into an Image. The bitstream features give the size, which is
// checked against the decode limit at 8 bytes per pixel for an animation and 4 otherwise. An
// animation is decoded on one thread as RGBA, and its first frame is copied out only when the
// canvas matches the feature size, so the w*h*4 copy fits exactly; after it is created, the
// decoder is deleted on both outcomes. A still image is decoded into the new image's buffer, as
// RGBA when it has alpha and as RGB otherwise, with rows w*channels bytes apart.
Result<Image> decode_webp(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures f{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK) return fail("Invalid WebP data");
  // An animation is composed on the decoder's own canvas before it is copied out.
  const std::uint64_t per_pixel = f.has_animation ? 8 : 4;
  if (auto ok = check_decode_size(static_cast<std::uint64_t>(f.width), static_cast<std::uint64_t>(f.height), per_pixel); !ok)
    return tl::unexpected(ok.error());
  const auto w = static_cast<std::uint32_t>(f.width);
  const auto h = static_cast<std::uint32_t>(f.height);
  if (f.has_animation) {
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions opts;
    if (!WebPAnimDecoderOptionsInit(&opts)) return fail("WebP decoder could not be created");
    opts.color_mode = MODE_RGBA;
    opts.use_threads = 0;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opts);
    if (!dec) return fail("Invalid WebP animation");
    WebPAnimInfo info{};
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    Result<Image> out = fail("Invalid WebP animation");
    if (WebPAnimDecoderGetInfo(dec, &info) && info.canvas_width == w && info.canvas_height == h &&
        WebPAnimDecoderGetNext(dec, &frame, &timestamp)) {
      out = make_image(w, h, 4);
      if (out) std::memcpy(out->pixels.data(), frame, out->pixels.size());
    }
    WebPAnimDecoderDelete(dec);
    return out;
  }
  const std::uint8_t ch = f.has_alpha ? 4 : 3;
  auto img = make_image(w, h, ch);
  if (!img) return img;
  const std::size_t stride = std::size_t{w} * ch;
  const std::uint8_t* ok = f.has_alpha
                               ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), img->pixels.data(), img->pixels.size(),
                                                    static_cast<int>(stride))
                               : WebPDecodeRGBInto(bytes.data(), bytes.size(), img->pixels.data(), img->pixels.size(),
                                                   static_cast<int>(stride));
  if (!ok) return fail("Invalid WebP data");
  return img;
}

}  // namespace pagemint::image::detail
