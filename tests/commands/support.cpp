/*
 * Drives commands the way the front end does and builds their inputs. start wraps a command and
 * its JSON args into an Invoke from the main window's own origin, hands it to invoke_handler and
 * turns the reply callback into a future; wait bounds that future at 60 seconds and call chains
 * the two. The JSON builders assemble argument text by plain concatenation, and grey_png and
 * solid_png produce image inputs. StageGate installs the PDF progress hook so a test can hold
 * compositions at one percentage, and TwoFreeWorkers occupies all but two runtime workers with
 * parked tasks until destroyed; each shares a mutex and condition variable between the test thread
 * and the code it blocks.
 */
#include "support.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <memory>

#include "commands/job_hooks.hpp"
#include "commands/router.hpp"
#include "image/image.hpp"
#include "json/value.hpp"
#include "records/decode.hpp"
#include "runtime/runtime.hpp"

namespace pagemint::commands::testing {

using namespace std::chrono_literals;

std::future<Answer> start(std::string command, std::string args_json) {
  // The promise is shared because the reply callback may run on another thread after start
  // returns; the lambda's copy keeps it alive until set_value.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  Invoke invoke{std::move(command), std::move(args_json), Caller{"main", "pagemint://localhost"}};
  bool taken = invoke_handler(std::move(invoke), [promise](Answer a) { promise->set_value(std::move(a)); });
  EXPECT_TRUE(taken);
  // If the router does not take the invoke, the future is fulfilled here with a failure, so wait
  // does not sit out the whole timeout.
  if (!taken) promise->set_value(fail("not handled"));
  return answer;
}

Answer wait(std::future<Answer>& answer) {
  // A timeout records a test failure but returns an error Answer rather than throwing, so the
  // calling test keeps running.
  if (answer.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within 60 s";
    return fail("no answer");
  }
  return answer.get();
}

Answer call(std::string command, std::string args_json) {
  auto answer = start(std::move(command), std::move(args_json));
  return wait(answer);
}

std::vector<std::uint8_t> bytes_of(const std::string& answer_json) {
  auto tree = json::parse(answer_json);
  // Unparsable JSON and JSON that is not a byte array both yield an empty vector, which is_pdf and
  // is_png then reject.
  if (!tree) return {};
  auto bytes = records::deserialize_bytes(*tree);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

bool is_pdf(const Answer& answer) {
  if (!answer) return false;
  auto bytes = bytes_of(*answer);
  const std::string_view head = "%PDF-";
  const std::string_view tail = "%%EOF";
  // The end marker only has to start within the last 16 bytes, so up to 11 bytes may follow it;
  // for a 100-byte answer the search starts at offset 84.
  if (bytes.size() < 16) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return text.starts_with(head) && text.find(tail, text.size() - 16) != std::string_view::npos;
}

bool is_png(const Answer& answer) {
  if (!answer) return false;
  auto bytes = bytes_of(*answer);
  // Both the sniffed format and a full decode must succeed, so a cut-off PNG with a valid header
  // still fails.
  return image::sniff_format(bytes) == image::Format::png && image::decode_image(bytes).has_value();
}

std::string pdf_args(const std::string& design_json, std::string_view token_id) {
  std::string s = R"({"template":)" + design_json;
  // An empty token id leaves the cancellation key out, giving just {"template":<design>}.
  if (!token_id.empty()) s += R"(,"cancellationTokenId":")" + std::string(token_id) + "\"";
  return s + "}";
}

std::string design_json(const std::string& extra) {
  // extra is raw member text such as "a":1, spliced after the margins with a leading comma only
  // when it is not empty.
  return R"({"line_spacing":10,"margins":{"top":20,"bottom":20,"left":20,"right":20})" +
         (extra.empty() ? "" : "," + extra) + "}";
}

std::string qr_options_json(std::string_view data, std::string_view level, const std::string& extra) {
  return R"({"data":"https://pagemint.test/)" + std::string(data) +
         R"(","size":200,"foreground_color":[0,0,0],"background_color":[255,255,255],"error_correction":")" +
         std::string(level) + R"(","shape":"square")" + (extra.empty() ? "" : "," + extra) + "}";
}

std::string bytes_json(const std::vector<std::uint8_t>& bytes) {
  std::string s = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(bytes[i]);
  }
  return s + "]";
}

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Writes big-endian, most significant byte first: 1 becomes 00 00 00 01.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the four type bytes and the data but not the length, which is why body is
  // assembled separately before being copied out.
  put_u32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

}  // namespace

std::vector<std::uint8_t> grey_png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<std::uint8_t> ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});  // 1-bit grey, deflate, adaptive filters, no interlace
  put_chunk(png, "IHDR", ihdr);

  // Rows of filter byte 0 and black pixels, deflated row by row.
  const std::size_t row = 1 + (std::size_t{width} + 7) / 8;
  // Each row is one filter byte plus the width in bits rounded up to whole bytes: width 10 gives 1
  // + 2 = 3 bytes.
  std::vector<std::uint8_t> line(row, 0);
  // The output buffer only has to hold what one deflate call emits; the loop below drains it
  // whenever it fills.
  std::vector<std::uint8_t> idat(compressBound(static_cast<uLong>(row)) + 1024);
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  std::vector<std::uint8_t> deflated;
  // The extra pass at y == height feeds no input and finishes the stream, so only one uncompressed
  // row is ever held, whatever the height.
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = last ? nullptr : line.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row);
    int status = Z_OK;
    do {
      z.next_out = idat.data();
      z.avail_out = static_cast<uInt>(idat.size());
      status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      // A full buffer means more output may be pending, so the loop repeats; the final pass also
      // repeats until deflate reports Z_STREAM_END.
      deflated.insert(deflated.end(), idat.data(), idat.data() + (idat.size() - z.avail_out));
    } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
  }
  deflateEnd(&z);
  put_chunk(png, "IDAT", deflated);
  put_chunk(png, "IEND", {});
  return png;
}

std::vector<std::uint8_t> solid_png(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b) {
  image::Image img{width, height, 3, {}};
  // Appends r, g, b once per pixel in row-major order, giving 3 * width * height bytes.
  for (std::uint32_t i = 0; i < width * height; ++i) img.pixels.insert(img.pixels.end(), {r, g, b});
  return image::encode_png(img).value();
}

StageGate::StageGate(std::uint8_t at, std::size_t max_held) : at_(at), max_held_(max_held) {
  set_pdf_progress_hook([this](std::uint8_t percent) {
    std::unique_lock lock(mutex_);
    reports_.push_back(percent);
    // Every percentage is recorded first; only a report equal to at_ while the gate is closed and
    // fewer than max_held_ are held blocks, so other reports pass straight through.
    if (percent != at_ || open_ || held_ == max_held_) return;
    ++held_;
    // Wakes wait_held before blocking; the wait releases the mutex so open() and other hook calls
    // can proceed.
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  });
}

StageGate::~StageGate() {
  // Opening before clearing the hook releases any held composition so it does not stay blocked on
  // members of a destroyed object.
  open();
  clear_hooks();
}

bool StageGate::wait_held(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The predicate uses >=, so holds that happened before this call also count.
  bool reached = changed_.wait_for(lock, 60s, [&] { return held_ >= count; });
  if (!reached) ADD_FAILURE() << "only " << held_ << " of " << count << " compositions reached the gate";
  return reached;
}

void StageGate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

std::vector<std::uint8_t> StageGate::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

TwoFreeWorkers::TwoFreeWorkers() {
  // Parks one task on every worker but two: with 8 workers, 6 tasks block until destruction.
  const std::size_t park = runtime::worker_count() - 2;
  for (std::size_t i = 0; i < park; ++i) {
    runtime::spawn([this] {
      std::unique_lock lock(mutex_);
      ++parked_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return release_; });
      --parked_;
      changed_.notify_all();
    });
  }
  std::unique_lock lock(mutex_);
  // Returns only once every parking task is running and counted, so the test starts with the other
  // workers already occupied.
  changed_.wait(lock, [&] { return parked_ == park; });
}

TwoFreeWorkers::~TwoFreeWorkers() {
  std::unique_lock lock(mutex_);
  release_ = true;
  changed_.notify_all();
  // Waits for each parked task to leave before the members are destroyed, since those tasks still
  // use mutex_ and changed_.
  changed_.wait(lock, [this] { return parked_ == 0; });
}

}  // namespace pagemint::commands::testing
