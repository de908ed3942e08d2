/*
 * Handles the shell's side of the page's invoke requests: it turns a request path into a command
 * name, reads and unpacks the request body, authorizes the command and routes it either to the
 * services or to the app's handler. It also builds the bridge script's launch configuration, so
 * the page learns the same endpoints, headers and limits the parsers here enforce. Answers too
 * large to return at once are held in Parcels, a mutex-guarded store keyed by random tickets,
 * which the page pulls from in parts. The store has a byte cap and an idle expiry, and its load
 * counter makes clear() reject any hold still in flight.
 */
#include "shell/invoke_channel.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "json/writer.hpp"
#include "shell/bridge_script.hpp"
#include "shell/kept_blobs.hpp"
#include "shell/platform.hpp"
#include "shell/services/services.hpp"
#include "util/hex.hpp"
#include "util/memory.hpp"
#include "util/utf8.hpp"

namespace pagemint::shell {

namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF) without NUL: a name
// the page could not have written is no command of its.
bool valid_utf8(std::string_view s) {
  // NUL is rejected separately, so a decoded %00 can never end a command name early.
  return s.find('\0') == std::string_view::npos && util::valid_utf8(s);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The page's own origin, the scheme and host that its URLs are built from.
std::string app_origin() { return std::string(context::APP_SCHEME) + "://" + std::string(APP_HOST); }

std::string body_too_large_text(std::size_t limit) {
  // Whole MiB rounded down: a limit of 16 MiB gives "16 MiB".
  return "Invoke request body is larger than " + std::to_string(limit >> 20) + " MiB";
}

// Non-plugin commands, and the plugin commands listed as large-body, get the large limit; every
// other plugin command gets the small one.
std::size_t invoke_body_limit(std::string_view command) {
  if (!command.starts_with("plugin:")) return MAX_INVOKE_BODY;
  for (std::string_view large : LARGE_BODY_SERVICE_COMMANDS)
    if (command == large) return MAX_INVOKE_BODY;
  return MAX_SMALL_INVOKE_BODY;
}

std::string bridge_script(std::string_view platform, std::string_view arch, std::string_view secret,
                          const std::vector<std::string>& granted) {
  // The launch's values as one JSON object, the script's only argument: whatever they hold, they
  // stay data.
  std::string config = "{";
  // The config text starts as "{", so every field after the first is preceded by a comma.
  auto name = [&](std::string_view field) {
    if (config.size() > 1) config += ',';
    json::append_string(config, field);
    config += ':';
  };
  auto text = [&](std::string_view field, std::string_view value) {
    name(field);
    json::append_string(config, value);
  };
  auto number = [&](std::string_view field, std::size_t value) {
    name(field);
    config += std::to_string(value);
  };
  auto texts = [&](std::string_view field, const auto& values) {
    name(field);
    config += '[';
    for (std::string_view value : values) {
      // No comma directly after the opening bracket, so an empty list is written as [].
      if (config.back() != '[') config += ',';
      json::append_string(config, value);
    }
    config += ']';
  };
  text("endpoint", app_origin() + std::string(INVOKE_PATH));
  text("keepEndpoint", app_origin() + std::string(KEEP_PATH));
  text("key", secret);
  name("os");
  // The nested os object is written by hand, with both of its values escaped as JSON strings.
  config += "{\"platform\":" + json::string_text(platform) + ",\"arch\":" + json::string_text(arch) + "}";
  text("keyHeader", BRIDGE_KEY_HEADER);
  text("answerHeader", RAW_ANSWER_HEADER);
  text("lengthHeader", BODY_LENGTH_HEADER);
  text("keepHeader", KEEP_HEADER);
  text("keptHeader", KEPT_HEADER);
  text("splitType", SPLIT_BODY_TYPE);
  text("goneText", kept_blob_gone_text());
  text("parcelType", PARCEL_ANSWER_TYPE);
  text("parcelName", PARCEL_MESSAGE_HANDLER);
  number("parcelPart", PARCEL_PART);
  number("parcelPulls", PARCEL_PULLS);
  texts("granted", granted);
  texts("largeBody", LARGE_BODY_SERVICE_COMMANDS);
  number("largeLimit", MAX_INVOKE_BODY);
  number("smallLimit", MAX_SMALL_INVOKE_BODY);
  text("largeTooLarge", body_too_large_text(MAX_INVOKE_BODY));
  text("smallTooLarge", body_too_large_text(MAX_SMALL_INVOKE_BODY));
  config += '}';
  // The file is one function expression; the line break keeps a comment at its end from
  // swallowing the call.
  return "(" + std::string(generated::BRIDGE_SOURCE) + "\n)(" + config + ");\n";
}

namespace {

// Reads four bytes at the given offset as a little-endian unsigned value, so 10 00 00 00 gives 16;
// the caller must ensure four bytes remain.
std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

}  // namespace

// The content type picks the layout: raw bytes, plain JSON, or the split layout. The split layout
// is two 32-bit lengths (the JSON size and the blob count), then one 32-bit size per blob, then
// the JSON, then the blobs. Blob headers are only accepted with the split layout.
Result<void> unpack_invoke_body(std::string_view content_type, std::string body, Invoke& invoke,
                                std::string_view keep_header, std::string_view kept_header,
                                std::optional<std::uint64_t> generation) {
  auto malformed = [] { return fail(std::string("Invalid invoke request: the body does not match its layout")); };
  const bool names_blobs = !keep_header.empty() || !kept_header.empty();
  if (content_type.starts_with("application/octet-stream")) {
    if (names_blobs) return malformed();
    invoke.bytes_payload = true;
    invoke.args_json = std::move(body);
    return {};
  }
  if (!content_type.starts_with(SPLIT_BODY_TYPE)) {
    if (names_blobs) return malformed();
    // An empty JSON body stands for an empty argument object.
    invoke.args_json = body.empty() ? std::string("{}") : std::move(body);
    return {};
  }
  const std::string_view b = body;
  if (b.size() < 8) return malformed();
  const std::uint64_t json_size = le32(b, 0);
  const std::uint64_t count = le32(b, 4);
  // Bounds the count so the size table fits in the body; a 20-byte body allows at most three
  // sizes.
  if (count > (b.size() - 8) / 4) return malformed();
  std::uint64_t at = 8 + 4 * count;
  // The sizes are summed in 64 bits, so large declared sizes cannot wrap around.
  std::uint64_t total = at + json_size;
  for (std::uint64_t i = 0; i < count; ++i) total += le32(b, static_cast<std::size_t>(8 + 4 * i));
  // The sizes must account for every byte: two JSON bytes and one 3-byte blob require 8 + 4 + 2 +
  // 3 = 17 bytes.
  if (total != b.size()) return malformed();
  invoke.args_json.assign(b.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(json_size)));
  if (invoke.args_json.empty()) invoke.args_json = "{}";
  at += json_size;
  // The blobs stay where they arrived: each is a view of the one body.
  const std::size_t allocated = body.capacity();
  // Every blob shares this owner, so the body stays alive as long as any blob is in use.
  auto owner = std::make_shared<const std::string>(std::move(body));
  const auto* base = reinterpret_cast<const std::uint8_t*>(owner->data());
  invoke.blobs.clear();
  invoke.blobs.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t n = le32(*owner, static_cast<std::size_t>(8 + 4 * i));
    invoke.blobs.emplace_back(owner, base + at, n);
    at += n;
  }
  if (!names_blobs) return {};
  return resolve_kept_blobs(kept_blobs(), keep_header, kept_header, invoke.blobs, allocated, generation);
}

// Reads the whole body into one string, failing as soon as it passes the limit. A missing body
// yields an empty string.
Result<std::string> read_invoke_body(BodyReader* body, std::size_t limit, std::size_t expected) {
  std::string out;
  if (!body) return out;
  // Read in place: a photo page's body is tens of megabytes, and growing it piece by piece
  // through a second buffer cost more than composing the page.
  constexpr std::size_t STEP = std::size_t{1} << 20;
  // Reserves the smaller of the expected size, the limit and the reserve cap, plus one byte, with
  // at least 64 KiB. The extra byte lets a body one byte over the limit be detected without
  // growing the string.
  out.reserve(std::max(std::min({expected, limit, MAX_BODY_RESERVE}) + 1, std::size_t{64} << 10));
  if (out.capacity() >= (std::size_t{4} << 20)) memory::prefer_huge_pages(out.data(), out.capacity());
  std::size_t got = 0;
  while (true) {
    // The string grows in 1 MiB steps, staying within the reserved capacity while there is room,
    // and never beyond limit + 1.
    if (got == out.size()) {
      // Only what the next read may fill is made usable, so untouched reserve costs nothing.
      std::size_t want = got + STEP;
      if (out.capacity() > got) want = std::min(want, out.capacity());
      out.resize(std::min(want, limit + 1));
    }
    auto n = body->read(out.data() + got, out.size() - got);
    if (!n) return fail("Invalid invoke request: " + n.error().message);
    // A read of zero bytes marks the end of the body.
    if (*n == 0) break;
    got += *n;
    if (got > limit) return fail(body_too_large_text(limit));
  }
  out.resize(got);
  // Any slack above the larger of 64 KiB and one sixteenth of the body is released; for a 16 MiB
  // body, up to 1 MiB is kept.
  if (out.capacity() - got > std::max(std::size_t{64} << 10, got / 16)) out.shrink_to_fit();
  return out;
}

// Percent-decodes what follows the invoke path; '+' stays '+', and a malformed escape or an
// invalid decoded name gives no command.
std::optional<std::string> command_from_path(std::string_view path) {
  if (!path.starts_with(INVOKE_PATH)) return std::nullopt;
  std::string_view enc = path.substr(INVOKE_PATH.size());
  std::string out;
  out.reserve(enc.size());
  for (std::size_t i = 0; i < enc.size(); ++i) {
    if (enc[i] == '%') {
      // An escape needs two characters after '%', so a trailing "%4" is rejected.
      if (i + 2 >= enc.size()) return std::nullopt;
      int hi = util::hex_digit(enc[i + 1]), lo = util::hex_digit(enc[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += enc[i];
    }
  }
  if (!valid_utf8(out)) return std::nullopt;
  return out;
}

std::string origin_of(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon, 3) != "://") return "null";
  std::string scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return "null";
  return scheme + "://" + lower(authority);
}

// Authorization comes first. Plugin commands then go to the services, and anything else goes to
// the handler, whose refusal becomes a not-found reply.
void route_invoke(const context::Permissions& permissions, const InvokeHandler& handler, Invoke invoke,
                  Reply reply) {
  if (auto allowed = context::authorize(permissions, invoke.command, invoke.caller); !allowed) {
    reply(fail(allowed.error().message));
    return;
  }
  if (invoke.command.starts_with("plugin:")) {
    services::dispatch_service(permissions, std::move(invoke), std::move(reply));
    return;
  }
  // Copied before invoke is moved into the handler, so the error message can still name the
  // command.
  std::string name = invoke.command;
  // The handler gets its own copy of the reply; ours answers when it declines the call.
  if (!handler || !handler(std::move(invoke), reply)) {
    reply(fail("Command " + name + " not found"));
  }
}

std::string rejection_json(std::string_view sentence) { return json::string_text(sentence); }

// Standard base64 with padding. The output is pre-filled with '=', so a trailing byte or pair only
// writes its own characters: two bytes give three characters and one '='.
std::string base64_text(std::string_view bytes) {
  static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out((n + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 2 < n; i += 3) {
    const std::uint32_t v = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8 | b[i + 2];
    *o++ = A[v >> 18];
    *o++ = A[(v >> 12) & 63];
    *o++ = A[(v >> 6) & 63];
    *o++ = A[v & 63];
  }
  if (n - i == 1) {
    const std::uint32_t v = std::uint32_t{b[i]} << 16;
    o[0] = A[v >> 18];
    o[1] = A[(v >> 12) & 63];
  } else if (n - i == 2) {
    const std::uint32_t v = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8;
    o[0] = A[v >> 18];
    o[1] = A[(v >> 12) & 63];
    o[2] = A[(v >> 6) & 63];
  }
  return out;
}

// Lower-case hex, two characters per byte; a short read from the system's random source gives an
// empty string.
std::string random_hex(std::size_t bytes) {
  const std::string raw = backend().random_bytes(bytes);
  if (raw.size() != bytes) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes);
  for (unsigned char c : raw) {
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

Parcels::Parcels(std::size_t cap, Clock::duration idle) : cap_(cap), idle_(idle) {}

std::uint64_t Parcels::load() const {
  std::lock_guard lock(mutex_);
  return load_;
}

// The first skip bytes are held but excluded from the reported size and from part offsets. The
// ticket is 16 random bytes, written as 32 hex characters.
Result<std::string> Parcels::hold(std::string body, std::size_t skip, bool raw, std::uint64_t load,
                                  Clock::time_point now) {
  skip = std::min(skip, body.size());
  const std::size_t size = body.size() - skip;
  std::string ticket = random_hex(16);  // 128 bits
  if (ticket.empty()) return fail(std::string("The answer could not be held: the system gave no random bytes"));
  auto parcel = std::make_shared<Parcel>();
  {
    std::lock_guard lock(mutex_);
    // A clear() since the caller read load() means the answer belongs to a page that is gone.
    if (load != load_) return fail(std::string("The answer was dropped: the page that asked for it was loaded again"));
    // The cap is only checked while other parcels wait, so a lone body larger than the cap is
    // still held. With a 256 MiB cap and 200 MiB held, any body over 56 MiB is refused.
    if (!parcels_.empty() && body.size() > cap_ - std::min(cap_, bytes_)) {
      return fail(fmt::format("The answer ({:.1f} MiB) cannot be held now: with the answers waiting to be taken it "
                              "would pass {} MiB; try again when they are taken",
                              static_cast<double>(size) / 1048576.0, cap_ >> 20));
    }
    bytes_ += body.size();
    parcel->body = std::move(body);
    parcel->at = skip;
    parcel->skip = skip;
    parcel->raw = raw;
    parcel->touched = now;
    parcels_[ticket] = std::move(parcel);
  }
  return "{\"ticket\":\"" + ticket + "\",\"raw\":" + (raw ? "true" : "false") + ",\"size\":" + std::to_string(size) +
         "}";
}

// The caller must hold the mutex.
void Parcels::forget(std::unordered_map<std::string, std::shared_ptr<Parcel>>::iterator it) {
  bytes_ -= it->second->body.size();
  parcels_.erase(it);
}

// Each call hands out the next part of at most PARCEL_PART bytes; raw parts are base64-encoded.
// The last part removes the parcel, and an unknown ticket gives none.
std::optional<Parcels::Part> Parcels::take(std::string_view ticket, Clock::time_point now) {
  std::shared_ptr<Parcel> parcel;
  std::size_t from = 0, to = 0;
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    auto it = parcels_.find(std::string(ticket));
    if (it == parcels_.end()) return std::nullopt;
    parcel = it->second;
    const std::string& b = parcel->body;
    from = parcel->at;
    to = std::min(b.size(), from + PARCEL_PART);
    // A part of text ends between characters: never before a continuation byte.
    if (!parcel->raw)
      while (to < b.size() && to > from + 1 && (static_cast<unsigned char>(b[to]) & 0xC0) == 0x80) --to;
    parcel->at = to;
    parcel->touched = now;
    last = to == b.size();
    if (last) forget(it);
  }
  // Read outside the lock: the local shared_ptr keeps the body alive even after the last part has
  // removed it from the map.
  const std::string_view piece = std::string_view(parcel->body).substr(from, to - from);
  Part part;
  part.data = parcel->raw ? base64_text(piece) : std::string(piece);
  // Offsets are reported relative to the skipped prefix.
  part.at = from - parcel->skip;
  part.last = last;
  return part;
}

std::size_t Parcels::held() const {
  std::lock_guard lock(mutex_);
  return parcels_.size();
}

std::size_t Parcels::held_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

// hold and take refresh touched, so only parcels left alone for at least idle_ are dropped.
void Parcels::drop_idle(Clock::time_point now) {
  // The bodies are freed after the lock is let go: a large one takes a while to unmap.
  std::vector<std::shared_ptr<Parcel>> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto it = parcels_.begin(); it != parcels_.end();) {
      // The next iterator is taken before forget() erases the current entry.
      auto next = std::next(it);
      if (now - it->second->touched >= idle_) {
        dropped.push_back(it->second);
        forget(it);
      }
      it = next;
    }
  }
}

void Parcels::clear() {
  // Declared before the lock, so the swapped-out bodies are destroyed only after the mutex has
  // been released.
  std::unordered_map<std::string, std::shared_ptr<Parcel>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(parcels_);
  bytes_ = 0;
  // Advancing the counter makes any hold that read the old value fail.
  ++load_;
}

Parcels& parcels() {
  // Allocated once and never destroyed, so the idle timer can still reach it during static
  // destruction.
  static Parcels* store = new Parcels();
  return *store;
}

}  // namespace pagemint::shell
