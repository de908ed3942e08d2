// GIF through giflib: the first frame on its logical screen, uncovered areas transparent.

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <gif_lib.h>

#include "image/decoders.hpp"

namespace pagemint::image::detail {

namespace {

// A cursor over the input that giflib pulls bytes from through read_fn.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

// Copies at most what remains, so a read at the end returns fewer bytes than asked and pos never
// passes the end; a negative length reads nothing.
int read_fn(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(len < 0 ? 0 : len), r->bytes.size() - r->pos);
  std::memcpy(buf, r->bytes.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

// Lets unique_ptr close the handle on every return path.
struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

std::string reason(int err) {
  const char* s = GifErrorString(err);
  return std::string("Invalid GIF data: ") + (s ? s : "unknown error");
}

// A code of the compressed stream is at least 2 bits and stands for at most 4096 pixels, so a
// declared size beyond what the bytes left can hold is refused before anything is allocated.
Result<void> check_lzw_can_hold(std::uint32_t w, std::uint32_t h, std::size_t bytes_left) {
  // Example: 1000 bytes can hold at most 16,384,000 pixels, so a 5000x5000 screen declared in a
  // 1000-byte file is refused.
  constexpr std::uint64_t kPixelsPerByte = 4 * 4096;
  if (std::uint64_t{w} * h <= kPixelsPerByte * bytes_left) return {};
  return fail(fmt::format("Invalid GIF data: {}x{} pixels cannot be held in {} bytes", w, h, bytes_left));
}

}  // namespace

// Returns on the first image descriptor; extensions met before it only set the transparent index.
Result<Image> decode_gif(std::span<const std::uint8_t> bytes) {
  Reader reader{bytes, 0};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, read_fn, &err));
  if (!gif) return fail(reason(err));
  const auto sw = static_cast<std::uint32_t>(std::max(0, gif->SWidth));
  const auto sh = static_cast<std::uint32_t>(std::max(0, gif->SHeight));
  if (auto ok = check_decode_size(sw, sh, 4); !ok) return tl::unexpected(ok.error());
  if (auto ok = check_lzw_can_hold(sw, sh, bytes.size()); !ok) return tl::unexpected(ok.error());

  // -1 matches no palette index, which runs from 0 to 255.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return fail(reason(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return fail("Invalid GIF data: no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return fail(reason(gif->Error));
      // ext[0] is the block length; bit 0 of the flags in ext[1] marks a transparent index, held
      // in ext[4].
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
      // The remaining sub-blocks are read off so that the next record type is read at the right
      // place.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return fail(reason(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return fail(reason(gif->Error));
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) return fail("Invalid GIF data: no colour table");
    if (d.Width <= 0 || d.Height <= 0) return fail("Invalid GIF data: empty frame");
    const auto fw = static_cast<std::uint32_t>(d.Width);
    const auto fh = static_cast<std::uint32_t>(d.Height);
    if (auto ok = check_decode_size(fw, fh, 4); !ok) return tl::unexpected(ok.error());
    // Only the bytes after the reader's position can hold this frame's data.
    if (auto ok = check_lzw_can_hold(fw, fh, bytes.size() - reader.pos); !ok) return tl::unexpected(ok.error());
    // The frame may be smaller than the screen and offset on it; pixels it does not cover keep
    // alpha 0.
    auto img = make_image(sw, sh, 4);  // zero: transparent
    if (!img) return img;
    std::vector<GifByteType> line(fw);
    // Interlaced frames store rows in four passes.
    std::vector<std::uint32_t> order;
    order.reserve(fh);
    if (d.Interlace) {
      // Example: a 10-row frame arrives as rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
      for (std::uint32_t y = 0; y < fh; y += 8) order.push_back(y);
      for (std::uint32_t y = 4; y < fh; y += 8) order.push_back(y);
      for (std::uint32_t y = 2; y < fh; y += 4) order.push_back(y);
      for (std::uint32_t y = 1; y < fh; y += 2) order.push_back(y);
    } else {
      for (std::uint32_t y = 0; y < fh; ++y) order.push_back(y);
    }
    for (std::uint32_t row : order) {
      // Each line is read even when it falls off the screen, so the stream stays in step.
      if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return fail(reason(gif->Error));
      const std::int64_t y = std::int64_t{d.Top} + row;
      if (y < 0 || y >= sh) continue;
      for (std::uint32_t x = 0; x < fw; ++x) {
        const std::int64_t cx = std::int64_t{d.Left} + x;
        if (cx < 0 || cx >= sw) continue;
        const int idx = line[x];
        // Indices beyond the colour table are left transparent too.
        if (idx == transparent || idx >= map->ColorCount) continue;
        std::uint8_t* p = &img->pixels[(static_cast<std::size_t>(y) * sw + static_cast<std::size_t>(cx)) * 4];
        p[0] = map->Colors[idx].Red;
        p[1] = map->Colors[idx].Green;
        p[2] = map->Colors[idx].Blue;
        p[3] = 255;
      }
    }
    // A frame that covers the whole screen with no transparent pixel comes back as 3 channels.
    drop_opaque_alpha(*img);
    return img;
  }
}

}  // namespace pagemint::image::detail
