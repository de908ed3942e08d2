#include "shell/services/preset_file.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <memory>
#include <thread>
#include <utility>

#include "image/image.hpp"
#include "json/reader.hpp"
#include "runtime/runtime.hpp"
#include "util/base64.hpp"
#include "util/elastic_pool.hpp"
#include "util/memory.hpp"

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
  image_width,
  image_height,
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
    case Place::image_element:
      if (name == "image_data_base64") return Place::picture;
      if (name == "width") return Place::image_width;
      if (name == "height") return Place::image_height;
      return Place::other;
    default: return Place::other;
  }
}

constexpr std::string_view PLACEHOLDER_NAME{"\0bytes", 6};

// Whether the text holds a byte up to ' ' (a control character or a blank), eight bytes at a
// time: a byte under 0x21 borrows into its top bit (bytes from 0x80 up, which no Base64 text
// holds, are left to its decoder).
bool has_blank(std::string_view text) {
  constexpr std::uint64_t ONES = 0x0101010101010101u, TOPS = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (((w - ONES * 0x21) & ~w & TOPS) != 0) return true;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) <= ' ') return true;
  return false;
}

// Whether a photo's bytes start as a picture that the decoders know. One that does not goes to the
// page as no bytes at all, which its shape rules refuse: the file is not opened, rather than
// opening with a "photo" that no export can print, and its bytes never cross into the page.
bool is_picture(std::span<const std::uint8_t> bytes) { return image::sniff_format(bytes).has_value(); }

// A photo of an image element for the queue: its bytes, or its Base64 text for the queue to
// decode; and whether a preview of it goes to the blob after it.
struct PhotoJob {
  std::size_t blob = 0;
  std::span<const std::uint8_t> photo;  // must stay where it is: a vector's bytes do when it moves
  std::string_view text;                // when not empty, the photo is decoded from it
  std::size_t length = 0;               // the bytes `text` must give
  bool preview = false;
  std::optional<double> width_mm, height_mm;  // its element's
};

struct PhotoDone {
  std::size_t blob = 0;
  std::vector<std::uint8_t> bytes;  // decoded from its text
  std::vector<std::uint8_t> preview;
  bool ok = true;  // false: its text was not plain Base64 of its length
};

// Decodes photos and makes their previews on a few of the runtime's blocking threads while the
// scan goes on: a photo is queued as soon as its element is read, so the last is done soon after
// the scan ends.
class PhotoQueue {
 public:
  explicit PhotoQueue(double px_per_mm) : px_per_mm_(px_per_mm) {}
  ~PhotoQueue() { finish(); }

  void push(PhotoJob job) {
    bool start = false;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      start = workers_.pending() < std::min<std::size_t>(jobs_.size() + busy_, threads());
    }
    // Only the scan pushes, so no other worker is posted in between.
    if (start) workers_.post([this] { work(); });
    wake_.notify_one();
  }

  // Waits for every job.
  std::vector<PhotoDone> finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
    workers_.wait();
    std::unique_lock lock(mutex_);
    // Jobs left when the pool stopped and dropped a worker unrun are done here.
    while (!jobs_.empty()) {
      const PhotoJob job = std::move(jobs_.front());
      jobs_.pop_front();
      done_.push_back(run(job));
    }
    return std::move(done_);
  }

 private:
  // A thread per core, up to eight: a design opens with its photos done in a round or two.
  static std::size_t threads() { return std::max(1u, std::min(8u, std::thread::hardware_concurrency())); }

  PhotoDone run(const PhotoJob& job) const {
    PhotoDone done{job.blob, {}, {}, true};
    std::span<const std::uint8_t> photo = job.photo;
    if (!job.text.empty()) {
      // A photo's fresh memory faults in page by page otherwise, which costs more than decoding.
      if (job.length >= (std::size_t{4} << 20)) {
        done.bytes.reserve(job.length + 3);
        memory::prefer_huge_pages(done.bytes.data(), done.bytes.capacity());
      }
      // No blanks either: a text with a control character in it is no JSON string, and the
      // length alone does not always show a blank.
      done.ok = !has_blank(job.text) && decode_base64(job.text, done.bytes) && done.bytes.size() == job.length;
      if (!done.ok) return done;
      if (!is_picture(done.bytes)) {
        done.bytes = {};
        return done;
      }
      photo = done.bytes;
    }
    if (!job.preview) return done;
    std::uint32_t side = 0;
    if (px_per_mm_ > 0) {
      if (const auto seen = image::peek_size(photo)) {
        side = placed_side_px(job.width_mm, job.height_mm, seen->width, seen->height, px_per_mm_);
      }
    }
    if (side == 0) side = PREVIEW_SIDE;
    done.preview = photo[0] == 0xFF ? image::jpeg_preview(photo, side) : image::png_preview(photo, side);
    return done;
  }

  void work() {
    if (std::this_thread::get_id() == owner_) return;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      const PhotoJob job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      lock.unlock();
      PhotoDone done = run(job);
      lock.lock();
      --busy_;
      done_.push_back(std::move(done));
    }
  }

  const double px_per_mm_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<PhotoJob> jobs_;
  std::vector<PhotoDone> done_;
  std::size_t busy_ = 0;
  bool closed_ = false;
  // A pool that cannot start a thread runs a worker on the posting thread, the scan's, where it
  // would wait for the scan's end: it ends at once there, and finish() does the jobs.
  const std::thread::id owner_ = std::this_thread::get_id();
  // Last, so it goes first, once its workers have ended (a worker the pool drops unrun ends too).
  util::JobGroup workers_{runtime::detail::blocking_pool()};
};

// The bytes a Base64 text of no blanks gives, and whether its first ones start a JPEG or a PNG.
std::size_t base64_length(std::string_view text) {
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return (text.size() - pad) * 3 / 4;
}

bool base64_starts_picture(std::string_view text) {
  if (text.size() < 4) return false;
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int v = util::base64_detail::STANDARD[static_cast<unsigned char>(text[i])];
    if (v < 0) return false;
    group = group << 6 | static_cast<std::uint32_t>(v);
  }
  const unsigned b0 = group >> 16, b1 = (group >> 8) & 0xFF;
  return (b0 == 0xFF && b1 == 0xD8) || (b0 == 0x89 && b1 == 'P');
}

// One pass over the text with the JSON reader (as strict as the page's parser, whose escaped lone
// surrogates it takes too), copying the text to the output and leaving out the values that go to
// the blobs.
class Scanner {
 public:
  // Photos go to `photos` as their elements are read.
  // `defer`: photos' texts are only delimited here and decoded by the queue (see defer_picture).
  Scanner(std::string_view text, PhotoQueue& photos, bool defer)
      : s_(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text),
        reader_(s_, {.lone_surrogates = true}),
        defer_(defer),
        queue_(photos) {}

  // False when the text is not one valid JSON value or holds the placeholder's name.
  bool run() {
    for (;;) {
      json::Token token;
      if (!reader_.next(token)) return false;
      // Where the value this token is (or opens) sits.
      const Place place = stack_.empty() ? Place::root : stack_.back().object ? member_ : item_place(stack_.back().place);
      switch (token) {
        case json::Token::end:
          if (placeholder_seen_) return false;
          out_.json.append(s_.substr(copied_));
          return true;
        case json::Token::name:
          member_ = member_place(stack_.back().place, name());
          if (member_ == Place::picture && defer_) defer_picture();
          break;
        case json::Token::object_begin:
          if (place == Place::image_element) element_ = {};
          stack_.push_back({true, place});
          break;
        case json::Token::array_begin:
          if (place == Place::logo) {
            bool taken = false;
            if (!take_byte_list(taken)) return false;
            if (taken) break;
          }
          stack_.push_back({false, place});
          break;
        case json::Token::object_end:
          if (stack_.back().place == Place::image_element) element_done();
          stack_.pop_back();
          break;
        case json::Token::array_end: stack_.pop_back(); break;
        case json::Token::string:
          if (place == Place::picture) take_picture();
          size_met(place, false);
          break;
        case json::Token::number: size_met(place, true); break;
        default: size_met(place, false); break;
      }
    }
  }

  SplitPreset take() { return std::move(out_); }

 private:
  struct Frame {
    bool object;
    Place place;
  };

  // The name just read, its escapes decoded only when it has any (to be compared with names we
  // know, and with the placeholder's, which has an escape).
  std::string_view name() {
    if (!reader_.escaped()) return reader_.raw();
    name_.clear();
    reader_.decoded(name_);
    if (name_ == PLACEHOLDER_NAME) placeholder_seen_ = true;
    return name_;
  }

  // The last of repeated names counts, as in the page's parse; anything but a number is none.
  void size_met(Place place, bool number) {
    if (place != Place::image_width && place != Place::image_height) return;
    std::optional<double>& size = place == Place::image_width ? element_.width_mm : element_.height_mm;
    size.reset();
    if (!number) return;
    const std::string_view text = reader_.raw();
    double v = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), v).ptr == text.data() + text.size()) size = v;
  }

  // A photo's text read by the grammar: taken out when it is plain Base64 of some bytes.
  void take_picture() {
    if (reader_.escaped()) return;
    std::vector<std::uint8_t> bytes;
    const std::string_view text = reader_.raw();
    // A photo's fresh memory faults in page by page otherwise, which costs more than decoding.
    if (text.size() >= (std::size_t{4} << 20)) {
      bytes.reserve(text.size() / 4 * 3 + 3);
      memory::prefer_huge_pages(bytes.data(), bytes.capacity());
    }
    if (decode_base64(text, bytes) && !bytes.empty()) {
      if (!is_picture(bytes)) bytes = {};
      const bool preview = wants_preview(bytes);
      replace(reader_.token_begin(), reader_.token_end(), std::move(bytes), preview, {}, 0, true);
    }
  }

  // A list of plain integer literals 0..255 at a logo's place, just opened, taken out whole;
  // anything else in it (a fraction, an exponent, a sign, another kind of value) leaves the list
  // to the page, read again from its start. False on a fault.
  bool take_byte_list(bool& taken) {
    const std::size_t start = reader_.token_begin(), inside = reader_.offset();
    std::vector<std::uint8_t> bytes;
    bool all = false;
    if (!reader_.take_bytes(bytes, all)) return false;
    if (!all) {
      reader_.rewind_array(inside);
      return true;
    }
    taken = true;
    if (!bytes.empty()) replace(start, reader_.offset(), std::move(bytes));
    return true;
  }

  static bool wants_preview(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= PREVIEW_MIN_BYTES && ((bytes[0] == 0xFF && bytes[1] == 0xD8) || (bytes[0] == 0x89 && bytes[1] == 'P'));
  }

  // A photo's text left to the queue: only its closing quote is looked for here, not a byte of
  // it checked. The queue finds out whether it is plain Base64 (so also a string as the grammar
  // wants it), and when it is not, the file is scanned again without this (split_preset). A text
  // that gives no bytes is read as any other.
  void defer_picture() {
    const auto text = reader_.unchecked_string_ahead();
    if (!text) return;
    const std::size_t length = base64_length(*text);
    if (length == 0) return;
    const std::size_t start = reader_.offset();
    reader_.skip_unchecked_string(*text);
    const bool preview = length >= PREVIEW_MIN_BYTES && base64_starts_picture(*text);
    replace(start, reader_.offset(), {}, preview, *text, length);
  }

  // The image element just read: its photos go to the queue with its size, which sizes their
  // previews.
  void element_done() {
    for (PhotoJob& job : element_.photos) {
      job.width_mm = element_.width_mm;
      job.height_mm = element_.height_mm;
      queue_.push(std::move(job));
    }
    element_ = {};
  }

  // The value from `start` to `end` goes to the blobs; the text gets its placeholder, and a slot
  // for a preview when one is wanted (made once its element is read). A photo's bytes may be left
  // to the queue: `text` then holds their Base64, to give `length` bytes.
  void replace(std::size_t start, std::size_t end, std::vector<std::uint8_t> bytes, bool preview = false,
               std::string_view text = {}, std::size_t length = 0, bool photo = false) {
    out_.json.append(s_.substr(copied_, start - copied_));
    const std::size_t index = out_.blobs.size();
    out_.json += "{\"\\u0000bytes\":";
    out_.json += std::to_string(index);
    if (preview) {
      out_.json += ",\"\\u0000preview\":";
      out_.json += std::to_string(index + 1);
    }
    out_.json += '}';
    copied_ = end;
    out_.blobs.push_back(std::move(bytes));
    if (preview) {
      out_.blobs.emplace_back();
      out_.previews.push_back(index);
    }
    // A photo with its bytes here needs the queue only for its preview.
    if ((photo && preview) || !text.empty()) {
      element_.photos.push_back({index, std::span<const std::uint8_t>(out_.blobs[index]), text, length, preview, {}, {}});
    }
  }

  // What is known of the image element being read; photos sit only in image elements, and those
  // hold no others.
  struct Element {
    std::vector<PhotoJob> photos;
    std::optional<double> width_mm, height_mm;
  };

  std::string_view s_;
  json::Reader reader_;
  const bool defer_;
  Element element_;
  std::size_t copied_ = 0;
  std::vector<Frame> stack_;
  Place member_ = Place::other;  // the place of the value after the name just read
  std::string name_;
  bool placeholder_seen_ = false;
  SplitPreset out_;
  PhotoQueue& queue_;
};

void put_le32(std::string& out, std::size_t at, std::size_t v) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace

bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  return util::decode_base64(text, out, {.strict = true});
}

std::uint32_t placed_side_px(std::optional<double> width_mm, std::optional<double> height_mm, std::uint32_t seen_width,
                             std::uint32_t seen_height, double px_per_mm) {
  const auto bad = [](const std::optional<double>& mm) { return mm && !(std::isfinite(*mm) && *mm > 0); };
  if ((!width_mm && !height_mm) || bad(width_mm) || bad(height_mm) || seen_width == 0 || seen_height == 0 ||
      !(std::isfinite(px_per_mm) && px_per_mm > 0)) {
    return 0;
  }
  const double w = seen_width, h = seen_height;
  // Millimetres per pixel of the photo, on the axis that needs the most pixels.
  const double mm_per_px = width_mm && height_mm ? std::max(*width_mm / w, *height_mm / h)
                           : width_mm            ? *width_mm / w
                                                 : *height_mm / h;
  const double need = mm_per_px * std::max(w, h) * px_per_mm;
  const double steps = std::max(1.0, std::ceil(need / PLACED_SIDE_STEP));
  return static_cast<std::uint32_t>(std::min(steps, double{MAX_PLACED_STEPS})) * PLACED_SIDE_STEP;
}

namespace {

// One scan of the file with its photos' queue; none when the scan or, with `defer`, the decoding
// of a photo's text refused it.
std::optional<SplitPreset> scan_preset(std::string_view file, double px_per_mm, bool defer) {
  PhotoQueue photos(px_per_mm);
  Scanner scanner(file, photos, defer);
  const bool split_up = scanner.run();
  // Before the scanner's blobs can go: the previews are made from them.
  std::vector<PhotoDone> done = photos.finish();
  if (!split_up) return std::nullopt;
  SplitPreset split = scanner.take();
  for (PhotoDone& photo : done) {
    if (!photo.ok) return std::nullopt;
    if (!photo.bytes.empty()) split.blobs[photo.blob] = std::move(photo.bytes);
    if (!photo.preview.empty()) split.blobs[photo.blob + 1] = std::move(photo.preview);
  }
  return split;
}

}  // namespace

SplitPreset split_preset(std::string_view file, double px_per_mm) {
  // Photos' texts are decoded on the queue's threads, beside the scan; a file whose photos are not
  // all plain Base64 (or that is not JSON) is scanned once more, every byte checked here.
  if (auto split = scan_preset(file, px_per_mm, true)) return std::move(*split);
  if (auto split = scan_preset(file, px_per_mm, false)) return std::move(*split);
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
