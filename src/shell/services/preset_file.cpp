#include "shell/services/preset_file.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <memory>
#include <thread>
#include <utility>

#include <turbojpeg.h>

#include "image/image.hpp"
#include "util/base64.hpp"
#include "util/hex.hpp"
#include "util/memory.hpp"
#include "util/utf8.hpp"

namespace pagemint::shell::services {

namespace {

// Where a value sits, as far as the places that are taken out are concerned.
enum class Place : std::uint8_t {
  other,
  root,
  template_,
  qr_element,
  qr_list,
  qr_options,
  logo,
  image_list,
  image_element,
  picture,
};

Place item_place(Place list) {
  if (list == Place::qr_list) return Place::qr_element;
  if (list == Place::image_list) return Place::image_element;
  return Place::other;
}

Place member_place(Place object, std::string_view name) {
  switch (object) {
    case Place::root: return name == "template" ? Place::template_ : Place::other;
    case Place::template_:
      if (name == "qrCode") return Place::qr_element;
      if (name == "qrCodeElements") return Place::qr_list;
      if (name == "imageElements") return Place::image_list;
      return Place::other;
    case Place::qr_element: return name == "options" ? Place::qr_options : Place::other;
    case Place::qr_options: return name == "logo_data" ? Place::logo : Place::other;
    case Place::image_element: return name == "image_data_base64" ? Place::picture : Place::other;
    default: return Place::other;
  }
}

constexpr std::string_view PLACEHOLDER_NAME{"\0bytes", 6};

using util::hex_digit;

// Makes the photos' previews on a few threads while the scan goes on: a photo is queued as soon
// as its bytes are decoded, so the last preview is done soon after the scan ends.
class PreviewQueue {
 public:
  ~PreviewQueue() { finish(); }

  // `photo` must stay where it is until finish(): a vector's bytes do when the vector is moved.
  void push(std::size_t slot, std::span<const std::uint8_t> photo) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back({slot, photo});
      if (pool_.size() < std::min<std::size_t>(jobs_.size() + busy_, threads())) {
        pool_.emplace_back([this] { work(); });
      }
    }
    wake_.notify_one();
  }

  // Waits for every preview; each with the slot it was queued for.
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
    for (auto& thread : pool_) thread.join();
    pool_.clear();
    return std::move(done_);
  }

 private:
  struct Job {
    std::size_t slot;
    std::span<const std::uint8_t> photo;
  };
  static std::size_t threads() { return std::max(1u, std::min(4u, std::thread::hardware_concurrency())); }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      const Job job = jobs_.front();
      jobs_.pop_front();
      ++busy_;
      lock.unlock();
      std::vector<std::uint8_t> preview = job.photo[0] == 0xFF ? jpeg_preview(job.photo) : png_preview(job.photo);
      lock.lock();
      --busy_;
      done_.emplace_back(job.slot, std::move(preview));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<std::thread> pool_;
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> done_;
  std::size_t busy_ = 0;
  bool closed_ = false;
};

// One pass over the text: checks the JSON grammar (as strict as the page's parser) and copies the
// text to the output, leaving out the values that go to the blobs. Containers are kept on an
// explicit stack, so no nesting depth can exhaust the native stack.
class Scanner {
 public:
  // Photos that want a preview go to `previews` as they are decoded.
  Scanner(std::string_view text, PreviewQueue& previews) : s_(text), queue_(previews) {
    if (s_.starts_with("\xEF\xBB\xBF")) at_ = copied_ = 3;
  }

  // False when the text is not one valid JSON value or holds the placeholder's name.
  bool run() {
    skip_blanks();
    if (!value(Place::root)) return false;
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      skip_blanks();
      if (at_ >= s_.size()) return false;
      const char c = s_[at_];
      const bool first = std::exchange(top.first, false);
      if (c == (top.object ? '}' : ']')) {
        ++at_;
        stack_.pop_back();
        continue;
      }
      if (!first) {
        if (c != ',') return false;
        ++at_;
        skip_blanks();
      }
      // A copy: the value may open a container, and the stack may move.
      const Frame frame = top;
      if (!next_in(frame)) return false;
    }
    skip_blanks();
    if (at_ != s_.size() || placeholder_seen_) return false;
    out_.json.append(s_.substr(copied_));
    return true;
  }

  SplitPreset take() { return std::move(out_); }

 private:
  struct Frame {
    bool object;
    Place place;
    bool first = true;  // nothing read inside yet
  };

  // The member or item after an opening bracket or a comma.
  bool next_in(const Frame& frame) {
    if (!frame.object) return value(item_place(frame.place));
    std::string name;
    if (!member_name(name)) return false;
    skip_blanks();
    if (at_ >= s_.size() || s_[at_] != ':') return false;
    ++at_;
    skip_blanks();
    return value(member_place(frame.place, name));
  }

  void skip_blanks() {
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at_;
    }
  }

  // Parses one value; a container is only opened (pushed), its contents are read by run().
  bool value(Place place) {
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{' || c == '[') {
      if (c == '[' && place == Place::logo && take_byte_list()) return true;
      ++at_;
      stack_.push_back({c == '{', place});
      return true;
    }
    if (c == '"') {
      const std::size_t start = at_;
      bool escaped = false;
      if (!string(escaped)) return false;
      if (place == Place::picture && !escaped) {
        std::vector<std::uint8_t> bytes;
        const std::string_view text = s_.substr(start + 1, at_ - start - 2);
        // A photo's fresh memory faults in page by page otherwise, which costs more than decoding.
        if (text.size() >= (std::size_t{4} << 20)) {
          bytes.reserve(text.size() / 4 * 3 + 3);
          memory::prefer_huge_pages(bytes.data(), bytes.capacity());
        }
        if (decode_base64(text, bytes) && !bytes.empty()) {
          const bool preview = wants_preview(bytes);
          replace(start, std::move(bytes), preview);
        }
      }
      return true;
    }
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    return number();
  }

  bool literal(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool digits() {
    const std::size_t from = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    return at_ > from;
  }

  bool number() {
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    if (at_ >= s_.size()) return false;
    if (s_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    return true;
  }

  // A list of plain integer literals 0..255 at a logo's place, taken out whole; anything else in
  // it (a fraction, an exponent, a sign, another kind of value) leaves the list to the page.
  bool take_byte_list() {
    const std::size_t start = at_;
    std::size_t i = at_ + 1;
    std::vector<std::uint8_t> bytes;
    auto blanks = [&] {
      while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\n' || s_[i] == '\r')) ++i;
    };
    blanks();
    while (true) {
      if (i >= s_.size() || s_[i] < '0' || s_[i] > '9') return false;
      unsigned v = 0;
      const std::size_t from = i;
      while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9' && i - from < 4) v = v * 10 + static_cast<unsigned>(s_[i++] - '0');
      if (v > 255 || (s_[from] == '0' && i - from > 1)) return false;
      if (i < s_.size() && (s_[i] == '.' || s_[i] == 'e' || s_[i] == 'E' || (s_[i] >= '0' && s_[i] <= '9'))) return false;
      bytes.push_back(static_cast<std::uint8_t>(v));
      blanks();
      if (i >= s_.size()) return false;
      if (s_[i] == ']') break;
      if (s_[i] != ',') return false;
      ++i;
      blanks();
    }
    at_ = i + 1;
    replace(start, std::move(bytes));
    return true;
  }

  // A string from its opening quote; `escaped` tells whether it holds any escape.
  bool string(bool& escaped) {
    ++at_;
    const auto* b = reinterpret_cast<const unsigned char*>(s_.data());
    const std::size_t n = s_.size();
    while (at_ < n) {
      const unsigned char c = b[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        if (at_ + 1 >= n) return false;
        const unsigned char e = b[at_ + 1];
        if (e == 'u') {
          if (at_ + 6 > n) return false;
          for (std::size_t k = 2; k < 6; ++k)
            if (hex_digit(b[at_ + k]) < 0) return false;
          at_ += 6;
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          at_ += 2;
        } else {
          return false;
        }
        continue;
      }
      if (c < 0x80) {
        ++at_;
        continue;
      }
      if (!utf8_sequence(b, n)) return false;
    }
    return false;
  }

  // One well-formed multi-byte UTF-8 sequence at the cursor: no overlong form, no surrogate,
  // nothing past U+10FFFF.
  bool utf8_sequence(const unsigned char* b, std::size_t n) {
    const unsigned char c = b[at_];
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (at_ + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((b[at_ + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b[at_ + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    at_ += len;
    return true;
  }

  // A member's name, its escapes decoded (only to be compared with names we know).
  bool member_name(std::string& name) {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    const std::size_t start = at_;
    bool escaped = false;
    if (!string(escaped)) return false;
    const std::string_view raw = s_.substr(start + 1, at_ - start - 2);
    if (!escaped) {
      name.assign(raw);
      return true;
    }
    std::uint32_t high = 0;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] != '\\') {
        name += raw[k];
        continue;
      }
      const char e = raw[++k];
      if (e != 'u') {
        static constexpr std::string_view FROM = "\"\\/bfnrt", TO = "\"\\/\b\f\n\r\t";
        name += TO[FROM.find(e)];
        continue;
      }
      std::uint32_t unit = 0;
      for (std::size_t d = 1; d <= 4; ++d) unit = unit << 4 | static_cast<std::uint32_t>(hex_digit(static_cast<unsigned char>(raw[k + d])));
      k += 4;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high = unit;
        continue;
      }
      if (unit >= 0xDC00 && unit <= 0xDFFF && high) {
        util::append_utf8(name, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
      } else {
        util::append_utf8(name, unit);
      }
      high = 0;
    }
    if (name == PLACEHOLDER_NAME) placeholder_seen_ = true;
    return true;
  }

  static bool wants_preview(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= PREVIEW_MIN_BYTES && ((bytes[0] == 0xFF && bytes[1] == 0xD8) || (bytes[0] == 0x89 && bytes[1] == 'P'));
  }

  // The value from `start` to the cursor goes to the blobs; the text gets its placeholder, and
  // a slot for a preview when one is wanted.
  void replace(std::size_t start, std::vector<std::uint8_t> bytes, bool preview = false) {
    out_.json.append(s_.substr(copied_, start - copied_));
    const std::size_t index = out_.blobs.size();
    out_.json += "{\"\\u0000bytes\":";
    out_.json += std::to_string(index);
    if (preview) {
      out_.json += ",\"\\u0000preview\":";
      out_.json += std::to_string(index + 1);
    }
    out_.json += '}';
    copied_ = at_;
    out_.blobs.push_back(std::move(bytes));
    if (preview) {
      out_.blobs.emplace_back();
      out_.previews.push_back(index);
      queue_.push(index + 1, std::span<const std::uint8_t>(out_.blobs[index]));
    }
  }

  std::string_view s_;
  std::size_t at_ = 0;
  std::size_t copied_ = 0;
  std::vector<Frame> stack_;
  bool placeholder_seen_ = false;
  SplitPreset out_;
  PreviewQueue& queue_;
};

void put_le32(std::string& out, std::size_t at, std::size_t v) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace

bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  return util::decode_base64(text, out, {.strict = true});
}

namespace {

struct TjDeleter {
  void operator()(void* handle) const {
    if (handle) tjDestroy(handle);
  }
};
using Tj = std::unique_ptr<void, TjDeleter>;

// The APP1 (Exif, XMP) and APP2 (colour profile) segments of a JPEG, as they are.
std::string metadata_segments(std::span<const std::uint8_t> jpeg) {
  std::string out;
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const std::uint8_t marker = jpeg[i + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // the image data, or its end
    const std::size_t length = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    if (length < 2 || i + 2 + length > jpeg.size()) break;
    if (marker == 0xE1 || marker == 0xE2) out.append(reinterpret_cast<const char*>(jpeg.data() + i), 2 + length);
    i += 2 + length;
  }
  return out;
}

enum class JpegPixels { grey, rgb };

// Pixels (1 byte each for grey, 3 for RGB) as a JPEG of quality 90, with `segments` (whole marker
// segments) spliced in right after its start; empty on failure.
std::vector<std::uint8_t> encode_jpeg(const std::vector<unsigned char>& pixels, int w, int h, JpegPixels layout,
                                      std::string_view segments = {}) {
  Tj encoder(tjInitCompress());
  if (!encoder) return {};
  const bool grey = layout == JpegPixels::grey;
  unsigned char* encoded = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> out;
  if (tjCompress2(encoder.get(), pixels.data(), w, 0, h, grey ? TJPF_GRAY : TJPF_RGB, &encoded, &size,
                  grey ? TJSAMP_GRAY : TJSAMP_420, 90, TJFLAG_FASTDCT) == 0) {
    out.reserve(size + segments.size());
    out.insert(out.end(), encoded, encoded + 2);
    out.insert(out.end(), segments.begin(), segments.end());
    out.insert(out.end(), encoded + 2, encoded + size);
  }
  tjFree(encoded);
  return out;
}

}  // namespace

std::vector<std::uint8_t> png_preview(std::span<const std::uint8_t> png) {
  const auto look = image::read_png_look(png);
  if (!look) return {};
  // Only opaque pictures in plain sRGB: a JPEG holds no transparency, and the colour chunks
  // would make the photo look otherwise than its preview.
  const std::uint8_t type = look->info.color_type;  // 4 grey + alpha, 6 RGBA
  if (type == 4 || type == 6 || look->transparency || look->colour_chunks) return {};
  const std::size_t w = look->info.width, h = look->info.height;
  const std::size_t k = std::max(w, h) / PREVIEW_SIDE;
  // Not reducible by a whole factor; or so many pixels that decoding them here (several photos
  // at once) would cost more memory than the canvas's own decode.
  if (k < 2 || w * h > (std::size_t{24} << 20)) return {};
  // Through the image decoder, so the pixels count against the process's decode budget.
  auto decoded = image::decode_image(png);
  if (!decoded || decoded->width != w || decoded->height != h) return {};
  const image::Image rgb_image = decoded->channels == 3 ? std::move(*decoded) : image::to_rgb(*decoded);
  const std::vector<std::uint8_t>& rgb = rgb_image.pixels;
  // The mean of each k x k block.
  const std::size_t ow = w / k, oh = h / k;
  std::vector<unsigned char> small(ow * oh * 3);
  std::vector<std::uint32_t> sums(ow * 3);
  for (std::size_t oy = 0; oy < oh; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (std::size_t y = oy * k; y < (oy + 1) * k; ++y) {
      const unsigned char* row = rgb.data() + y * w * 3;
      for (std::size_t ox = 0; ox < ow; ++ox)
        for (std::size_t x = ox * k; x < (ox + 1) * k; ++x)
          for (std::size_t c = 0; c < 3; ++c) sums[ox * 3 + c] += row[x * 3 + c];
    }
    const std::uint32_t n = static_cast<std::uint32_t>(k * k);
    for (std::size_t i = 0; i < ow * 3; ++i) small[oy * ow * 3 + i] = static_cast<unsigned char>((sums[i] + n / 2) / n);
  }
  return encode_jpeg(small, static_cast<int>(ow), static_cast<int>(oh), JpegPixels::rgb);
}

std::vector<std::uint8_t> jpeg_preview(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  Tj decoder(tjInitDecompress());
  if (!decoder) return {};
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  const auto size = static_cast<unsigned long>(jpeg.size());
  if (tjDecompressHeader3(decoder.get(), jpeg.data(), size, &w, &h, &subsamp, &colorspace) != 0 || w <= 0 || h <= 0)
    return {};
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return {};
  // The strongest reduction that keeps the longer side at PREVIEW_SIDE or more.
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  const long longer = std::max(w, h);
  int best_w = w, best_h = h;
  for (int k = 0; k < count; ++k) {
    const tjscalingfactor f = factors[k];
    if (f.num >= f.denom) continue;
    const long side = TJSCALED(longer, f);
    if (side >= static_cast<long>(PREVIEW_SIDE) && side < std::max(best_w, best_h)) {
      best_w = TJSCALED(w, f);
      best_h = TJSCALED(h, f);
    }
  }
  if (best_w == w) return {};
  const bool grey = colorspace == TJCS_GRAY;
  const int format = grey ? TJPF_GRAY : TJPF_RGB;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(best_w) * static_cast<std::size_t>(best_h) * (grey ? 1 : 3));
  if (tjDecompress2(decoder.get(), jpeg.data(), size, pixels.data(), best_w, 0, best_h, format, TJFLAG_FASTDCT) != 0)
    return {};
  // The photo's own Exif (its orientation above all) and colour profile, right after the start.
  return encode_jpeg(pixels, best_w, best_h, grey ? JpegPixels::grey : JpegPixels::rgb, metadata_segments(jpeg));
}

SplitPreset split_preset(std::string_view file) {
  PreviewQueue previews;
  Scanner scanner(file, previews);
  const bool split_up = scanner.run();
  // Before the scanner's blobs can go: the previews are made from them.
  auto made = previews.finish();
  if (split_up) {
    SplitPreset split = scanner.take();
    for (auto& [slot, preview] : made) split.blobs[slot] = std::move(preview);
    return split;
  }
  SplitPreset whole;
  whole.json.assign(file);
  whole.whole = true;
  return whole;
}

std::string split_preset_body(const SplitPreset& preset, std::string_view prefix) {
  const std::size_t head = prefix.size() + 8 + 4 * preset.blobs.size();
  std::size_t size = head + preset.json.size();
  for (const auto& b : preset.blobs) size += b.size();
  std::string body;
  body.reserve(size);
  if (body.capacity() >= (std::size_t{4} << 20)) memory::prefer_huge_pages(body.data(), body.capacity());
  body.append(prefix);
  body.resize(head);
  const std::size_t at = prefix.size();
  put_le32(body, at, preset.json.size());
  put_le32(body, at + 4, preset.blobs.size());
  for (std::size_t i = 0; i < preset.blobs.size(); ++i) put_le32(body, at + 8 + 4 * i, preset.blobs[i].size());
  body += preset.json;
  for (const auto& b : preset.blobs) body.append(reinterpret_cast<const char*>(b.data()), b.size());
  return body;
}

}  // namespace pagemint::shell::services
