// PNG reading and writing through libspng.

#include <algorithm>
#include <cstring>
#include <memory>

#include <zlib.h>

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

// A checksum that does not match, or a compressed stream that does not inflate, means bytes of
// the file were changed after it was written.
bool is_damage(int err) {
  return err == SPNG_ECHUNK_CRC || err == SPNG_EZLIB || err == SPNG_EIDAT_STREAM || err == SPNG_EFILTER;
}

std::string invalid(int err) {
  if (is_damage(err)) return "Invalid PNG data: the file is damaged (" + spng_reason(err) + ")";
  return "Invalid PNG data: " + spng_reason(err);
}

// A decoder over `bytes` with its header read.
Result<Ctx> open_png(std::span<const std::uint8_t> bytes, spng_ihdr& ihdr) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return fail("PNG decoder could not be created");
  // Chunks beyond these sizes are not images we draw; they only cost memory.
  spng_set_chunk_limits(ctx.get(), 64u * 1024 * 1024, 64u * 1024 * 1024);
  // Critical chunks and the image stream must match their checksums; an ancillary chunk whose
  // checksum is wrong is only dropped, since nothing drawn depends on it.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  if (int err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return fail(invalid(err));
  if (int err = spng_get_ihdr(ctx.get(), &ihdr)) return fail(invalid(err));
  return ctx;
}

// Whether the picture has a transparency chunk. Reading the chunks before the image data can fail
// on its own; that failure is then the cause.
Result<bool> has_trns_chunk(spng_ctx* ctx) {
  spng_trns trns{};
  const int err = spng_get_trns(ctx, &trns);
  if (err && err != SPNG_ECHUNKAVAIL) return fail(invalid(err));
  return err == 0;
}

// Deflate turns one byte into at most 1032, so image data chunks shorter than the declared rows
// need cannot be a whole picture: refused before its buffer is allocated.
Result<void> check_deflate_can_hold(std::span<const std::uint8_t> bytes, const spng_ihdr& ihdr) {
  std::uint64_t idat = 0;
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint64_t len = std::uint64_t{bytes[at]} << 24 | std::uint64_t{bytes[at + 1]} << 16 |
                              std::uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
    if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) idat += std::min<std::uint64_t>(len, bytes.size() - at - 8);
    if (len > bytes.size() - at - 8) break;
    at += 12 + static_cast<std::size_t>(len);
  }
  const int samples = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR        ? 3
                      : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                      : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                          : 1;
  const std::uint64_t row = 1 + (std::uint64_t{ihdr.width} * samples * ihdr.bit_depth + 7) / 8;
  if (row * ihdr.height <= 1032 * idat + 1032) return {};
  return fail(fmt::format("Invalid PNG data: the file is damaged ({} bytes of image data cannot hold {}x{} pixels)",
                          idat, ihdr.width, ihdr.height));
}

}  // namespace

Result<PngInfo> read_png_info(std::span<const std::uint8_t> bytes) {
  spng_ihdr ihdr{};
  auto ctx = open_png(bytes, ihdr);
  if (!ctx) return tl::unexpected(ctx.error());
  return PngInfo{ihdr.width, ihdr.height, ihdr.color_type, ihdr.bit_depth};
}

Result<PngLook> read_png_look(std::span<const std::uint8_t> bytes) {
  spng_ihdr ihdr{};
  auto ctx = open_png(bytes, ihdr);
  if (!ctx) return tl::unexpected(ctx.error());
  PngLook look{{ihdr.width, ihdr.height, ihdr.color_type, ihdr.bit_depth}};
  spng_trns trns{};
  spng_iccp iccp{};
  std::uint32_t gama = 0;
  look.transparency = spng_get_trns(ctx->get(), &trns) == 0;
  look.colour_chunks = spng_get_iccp(ctx->get(), &iccp) == 0 || spng_get_gama_int(ctx->get(), &gama) == 0;
  return look;
}

namespace detail {

Result<Image> decode_png(std::span<const std::uint8_t> bytes) {
  spng_ihdr ihdr{};
  auto ctx = open_png(bytes, ihdr);
  if (!ctx) return tl::unexpected(ctx.error());
  const auto has_trns = has_trns_chunk(ctx->get());
  if (!has_trns) return tl::unexpected(has_trns.error());
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || *has_trns;
  const int fmt = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  const std::uint8_t channels = alpha ? 4 : 3;
  if (auto ok = check_decode_size(ihdr.width, ihdr.height, channels); !ok) return tl::unexpected(ok.error());
  std::size_t out_size = 0;
  if (int err = spng_decoded_image_size(ctx->get(), fmt, &out_size)) return fail(invalid(err));
  if (auto ok = check_deflate_can_hold(bytes, ihdr); !ok) return tl::unexpected(ok.error());
  auto img = make_image(ihdr.width, ihdr.height, channels);
  if (!img) return img;
  if (out_size != img->pixels.size()) return fail("Invalid PNG data: unexpected decoded size");
  if (int err = spng_decode_image(ctx->get(), img->pixels.data(), out_size, fmt, SPNG_DECODE_TRNS)) return fail(invalid(err));
  // The decoder stops once it has the rows; the checksum of the last image data chunk, and the
  // chunks after it, are only read here.
  if (int err = spng_decode_chunks(ctx->get())) return fail(invalid(err));
  return img;
}

}  // namespace detail

namespace detail {

Result<Image> decode_png_blocks(std::span<const std::uint8_t> bytes, std::uint32_t k, bool cover) {
  spng_ihdr ihdr{};
  auto ctx = open_png(bytes, ihdr);
  if (!ctx) return tl::unexpected(ctx.error());
  const auto has_trns = has_trns_chunk(ctx->get());
  if (!has_trns) return tl::unexpected(has_trns.error());
  const bool alpha = *has_trns || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // The refusals of the whole decode: its size and a stream too short for it.
  if (auto ok = check_decode_size(ihdr.width, ihdr.height, alpha ? 4 : 3); !ok) return tl::unexpected(ok.error());
  if (k == 0 || (!cover && (ihdr.width / k == 0 || ihdr.height / k == 0)))
    return fail("Reducing a PNG needs a factor within its size");
  if (auto ok = check_deflate_can_hold(bytes, ihdr); !ok) return tl::unexpected(ok.error());
  // Rows of an interlaced picture come in passes: it is decoded whole, within the decode budget.
  if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
    auto whole = decode_image(bytes);
    if (!whole) return tl::unexpected(whole.error());
    return reduce_blocks(*whole, k, cover);
  }
  // 8-bit grey and RGB rows are read as they are stored (grey is spread over RGB by the means);
  // other kinds as RGB, or RGBA with transparency.
  const bool stored = !alpha && ihdr.bit_depth == 8 &&
                      (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR);
  const std::uint8_t ch = alpha ? 4 : stored && ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE ? 1 : 3;
  const int format = stored ? SPNG_FMT_PNG : alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  if (int err = spng_decode_image(ctx->get(), nullptr, 0, format, SPNG_DECODE_PROGRESSIVE | (alpha ? SPNG_DECODE_TRNS : 0)))
    return fail(invalid(err));
  BlockMeans means(ihdr.width, ihdr.height, k, cover, ch);
  std::vector<std::uint8_t> row(std::size_t{ihdr.width} * ch);
  int err = 0;
  while ((err = spng_decode_row(ctx->get(), row.data(), row.size())) == 0 || err == SPNG_EOI) {
    means.add_row(row.data());
    if (err == SPNG_EOI) break;
  }
  if (err != SPNG_EOI) return fail(invalid(err));
  // The checksum of the last image data chunk, and the chunks after it.
  if (int end = spng_decode_chunks(ctx->get())) return fail(invalid(end));
  return means.take();
}

}  // namespace detail

Result<Image> decode_png_reduced(std::span<const std::uint8_t> bytes, std::uint32_t k) {
  spng_ihdr ihdr{};
  auto ctx = open_png(bytes, ihdr);
  if (!ctx) return tl::unexpected(ctx.error());
  const auto has_trns = has_trns_chunk(ctx->get());
  if (!has_trns) return tl::unexpected(has_trns.error());
  if (*has_trns || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
    return fail("Reducing a PNG needs an opaque picture");
  if (k == 0 || ihdr.width / k == 0 || ihdr.height / k == 0) return fail("Reducing a PNG needs a factor within its size");
  return detail::decode_png_blocks(bytes, k, false);
}

namespace {

// Deflate with the fixed Huffman codes and two kinds of match found without a search: a copy of the
// row above (distance = row stride) and a repeat of the previous byte (distance 1). Rows go through
// the Sub filter, so flat colour areas become zero runs and rows like the one above become single
// copies; QR images, which are made of both, compress to a few bytes per row at memory speed.
class FixedDeflate {
 public:
  explicit FixedDeflate(std::vector<std::uint8_t>& out) : out_(out) {
    for (int v = 0; v < 288; ++v) {
      int code = 0, len = 0;
      if (v < 144) code = 0x30 + v, len = 8;
      else if (v < 256) code = 0x190 + (v - 144), len = 9;
      else if (v < 280) code = v - 256, len = 7;
      else code = 0xC0 + (v - 280), len = 8;
      lit_code_[v] = static_cast<std::uint16_t>(reverse(code, len));
      lit_len_[v] = static_cast<std::uint8_t>(len);
    }
    put(1, 1);  // final block
    put(1, 2);  // fixed Huffman codes
  }

  void literal(std::uint8_t b) { put(lit_code_[b], lit_len_[b]); }

  // length 3..258, distance 1..32768
  void match(unsigned length, unsigned distance) {
    const Codes& t = codes();
    const int lc = t.length[length];
    put(lit_code_[257 + lc], lit_len_[257 + lc]);
    if (kLenExtra[lc]) put(length - kLenBase[lc], kLenExtra[lc]);
    // Distances up to 256 by their own entry, longer ones by their 128-wide band.
    const int dc = distance <= 256 ? t.near[distance - 1] : t.far[(distance - 1) >> 7];
    put(t.dist_code[dc], 5);
    if (kDistExtra[dc]) put(distance - kDistBase[dc], kDistExtra[dc]);
  }

  void finish() {
    put(lit_code_[256], lit_len_[256]);
    while (nbits_ > 0) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      nbits_ = nbits_ > 8 ? nbits_ - 8 : 0;
    }
  }

 private:
  static constexpr unsigned kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr unsigned kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr unsigned kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
  static constexpr unsigned kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

  struct Codes {
    std::uint8_t length[259];   // match length -> length code index 0..28
    std::uint8_t near[256];     // distance - 1 -> distance code, for distances up to 256
    std::uint8_t far[256];      // (distance - 1) >> 7 -> distance code, beyond 256
    std::uint8_t dist_code[30];  // distance code -> its 5 bits, reversed
  };

  static const Codes& codes() {
    static const Codes table = [] {
      Codes c{};
      for (unsigned len = 3, lc = 0; len <= 258; ++len) {
        while (lc < 28 && kLenBase[lc + 1] <= len) ++lc;
        c.length[len] = static_cast<std::uint8_t>(lc);
      }
      auto code_of = [](unsigned d) {
        unsigned dc = 0;
        while (dc < 29 && kDistBase[dc + 1] <= d) ++dc;
        return static_cast<std::uint8_t>(dc);
      };
      for (unsigned d = 1; d <= 256; ++d) c.near[d - 1] = code_of(d);
      for (unsigned band = 2; band < 256; ++band) c.far[band] = code_of((band << 7) + 1);
      for (unsigned dc = 0; dc < 30; ++dc) c.dist_code[dc] = static_cast<std::uint8_t>(reverse(dc, 5));
      return c;
    }();
    return table;
  }

  static unsigned reverse(unsigned code, int len) {
    unsigned r = 0;
    for (int i = 0; i < len; ++i) r |= ((code >> i) & 1u) << (len - 1 - i);
    return r;
  }

  void put(unsigned value, unsigned bits) {
    acc_ |= static_cast<std::uint64_t>(value) << nbits_;
    nbits_ += bits;
    while (nbits_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      nbits_ -= 8;
    }
  }

  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  unsigned nbits_ = 0;
  std::uint16_t lit_code_[288];
  std::uint8_t lit_len_[288];
};

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t len) {
  put_be32(out, static_cast<std::uint32_t>(len));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (len) out.insert(out.end(), data, data + len);
  put_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(len + 4))));
}

constexpr std::uint32_t kProbeRows = 16;

// The general encoder, for images that are not flat colour areas.
Result<std::vector<std::uint8_t>> encode_png_zlib(const Image& image) {
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return fail("PNG encoder could not be created");
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_PAETH);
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

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  if (image.channels != 3 && image.channels != 4)
    return fail(fmt::format("PNG encoding needs 3 or 4 channels, not {}", image.channels));
  if (image.width == 0 || image.height == 0) return fail("PNG encoding needs a non-empty image");
  const std::size_t bpp = image.channels;
  const std::size_t row_bytes = std::size_t{image.width} * bpp;
  if (image.pixels.size() != row_bytes * image.height)
    return fail(fmt::format("PNG encoding got {} bytes of pixels for {}x{}x{}", image.pixels.size(), image.width,
                            image.height, image.channels));
  if (image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu) return fail("PNG encoding got a too large image");

  const std::size_t stride = row_bytes + 1;  // filter byte + pixels
  const bool row_copies = stride <= 32768;

  std::vector<std::uint8_t> z;
  z.reserve(1024 + image.pixels.size() / 16);
  z.push_back(0x78);  // deflate, 32 KiB window
  z.push_back(0x01);
  FixedDeflate deflate(z);
  std::uint32_t adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
  std::vector<std::uint8_t> cur(stride), prev(stride);
  std::uint32_t row_adler = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* raw = image.pixels.data() + y * row_bytes;
    // `prev` holds the filtered row written last.
    const bool same_as_above = y > 0 && row_copies && std::memcmp(raw, raw - row_bytes, row_bytes) == 0;
    if (!same_as_above) {
      cur[0] = 1;  // Sub
      std::memcpy(&cur[1], raw, std::min(bpp, row_bytes));
      for (std::size_t i = bpp; i < row_bytes; ++i) cur[1 + i] = static_cast<std::uint8_t>(raw[i] - raw[i - bpp]);
      row_adler = static_cast<std::uint32_t>(adler32(1, cur.data(), static_cast<uInt>(stride)));
    }
    adler = static_cast<std::uint32_t>(adler32_combine(adler, row_adler, static_cast<z_off_t>(stride)));
    if (same_as_above) {
      std::size_t left = stride;
      while (left >= 3) {
        const unsigned len = static_cast<unsigned>(std::min<std::size_t>(258, left));
        // Leave no tail of 1 or 2 bytes: those could only be literals.
        const unsigned take = (left - len > 0 && left - len < 3) ? len - 3 : len;
        deflate.match(take, static_cast<unsigned>(stride));
        left -= take;
      }
      for (std::size_t i = stride - left; i < stride; ++i) deflate.literal(prev[i]);
      continue;
    }
    // Greedy: the longest of a copy from the row above, a copy from the row above shifted by one
    // pixel (what a diagonal gradient gives after the Sub filter) and a repeat of the previous byte.
    const bool above = y > 0 && row_copies;
    std::size_t i = 0;
    while (i < stride) {
      const std::size_t cap = std::min<std::size_t>(258, stride - i);
      std::size_t up = 0;
      if (above)
        while (up < cap && cur[i + up] == prev[i + up]) ++up;
      std::size_t shifted = 0;
      if (above && up < cap && i + bpp < stride) {
        // cur[i + k] against the row above at i + k + bpp, i.e. distance stride - bpp.
        const std::size_t scap = std::min(cap, stride - i - bpp);
        while (shifted < scap && cur[i + shifted] == prev[i + bpp + shifted]) ++shifted;
      }
      std::size_t run = 0;
      if (i > 0 && up < cap) {
        const std::uint8_t b = cur[i - 1];
        while (run < cap && cur[i + run] == b) ++run;
      }
      if (up >= 3 && up >= run && up >= shifted) {
        deflate.match(static_cast<unsigned>(up), static_cast<unsigned>(stride));
        i += up;
      } else if (shifted >= 3 && shifted >= run) {
        deflate.match(static_cast<unsigned>(shifted), static_cast<unsigned>(stride - bpp));
        i += shifted;
      } else if (run >= 3) {
        deflate.match(static_cast<unsigned>(run), 1);
        i += run;
      } else {
        deflate.literal(cur[i]);
        ++i;
      }
    }
    std::swap(cur, prev);
    // Photographs gain nothing from these matches; hand them to zlib's full search instead.
    if (y + 1 == kProbeRows && z.size() > (std::size_t{kProbeRows} * stride) / 2) return encode_png_zlib(image);
  }
  deflate.finish();
  put_be32(z, adler);

  std::vector<std::uint8_t> out;
  out.reserve(z.size() + 64);
  static constexpr std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  out.insert(out.end(), sig, sig + 8);
  std::uint8_t ihdr[13];
  for (int k = 0; k < 4; ++k) {
    ihdr[k] = static_cast<std::uint8_t>(image.width >> (24 - 8 * k));
    ihdr[4 + k] = static_cast<std::uint8_t>(image.height >> (24 - 8 * k));
  }
  ihdr[8] = 8;
  ihdr[9] = image.channels == 4 ? 6 : 2;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  put_chunk(out, "IHDR", ihdr, sizeof ihdr);
  put_chunk(out, "IDAT", z.data(), z.size());
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace pagemint::image
