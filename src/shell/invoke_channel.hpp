#pragma once
// The invoke channel's parts that need no window: the script injected into the page, the
// request paths, and the routing of one invoke.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "context/permissions.hpp"
#include "shell/channel.hpp"
#include "shell/shell.hpp"
#include "util/invoke.hpp"
#include "util/result.hpp"

namespace pagemint::shell {

// The app's own origin: every page, asset and invoke is served under it.
inline constexpr std::string_view APP_HOST = context::APP_HOST;
std::string app_origin();  // "pagemint://localhost"

// Invokes are POSTed to this path followed by the percent-encoded command name.
inline constexpr std::string_view INVOKE_PATH = "/__deskhost__/invoke/";

// Byte arrays sent ahead of the invokes that name them are POSTed here, in the split form with
// every blob marked to keep (kept_blobs.hpp); the answer is null.
inline constexpr std::string_view KEEP_PATH = "/__deskhost__/keep";

// The header by which the bridge proves an invoke comes from the app's top frame: the launch's
// secret, known only to the injected script.
inline constexpr const char* BRIDGE_KEY_HEADER = "X-Deskhost-Key";
// The size of a binary body in bytes, which WebKit does not pass on; only a hint for reading.
inline constexpr const char* BODY_LENGTH_HEADER = "X-Deskhost-Length";
// "bytes" in this header asks for a value of bytes as raw bytes (an octet-stream answer).
inline constexpr const char* RAW_ANSWER_HEADER = "X-Deskhost-Answer";
// The body of an invoke whose byte arrays travel apart from the JSON text. Little-endian:
//   u32 JSON length, u32 blob count, u32 length of each blob, the JSON text, the blobs in order.
// The JSON text holds {"\u0000bytes": i} where blob i belongs.
inline constexpr std::string_view SPLIT_BODY_TYPE = "application/x-deskhost-invoke";

// WebKit reads a scheme response 8 KiB per main-loop turn and hands each piece to the web
// process apart, so a large answer would take seconds and hold up every answer behind it. An
// answer past PARCEL_MIN is held by the shell instead: the response says only where to find it
// ({"ticket": t, "raw": bool, "size": bytes}, of PARCEL_ANSWER_TYPE), and the bridge takes it
// through the reply of the PARCEL_MESSAGE_HANDLER, one part of at most PARCEL_PART bytes per
// message. A part of bytes travels as Base64 text, a part of JSON as the text itself. The parts
// of bytes are asked for PARCEL_PULLS at a time (a message's round trip, not its size, is most
// of its cost), so each says where it starts.
inline constexpr std::size_t PARCEL_MIN = std::size_t{64} << 10;
inline constexpr std::size_t PARCEL_PART = std::size_t{1} << 20;
inline constexpr int PARCEL_PULLS = 3;
inline constexpr std::string_view PARCEL_ANSWER_TYPE = "application/x-deskhost-parcel";
inline constexpr const char* PARCEL_MESSAGE_HANDLER = "deskhostParcel";

// The most that answers waiting to be taken may hold together; one answer alone is always held.
inline constexpr std::size_t PARCEL_HOLD_MAX = std::size_t{512} << 20;
// A parcel none of whose parts was taken for this long is dropped: its page no longer takes it.
inline constexpr std::chrono::seconds PARCEL_IDLE{30};

// The answers waiting to be taken, each under an unguessable ticket that only the response of
// its own invoke carries. Every part is handed out once, in order; a parcel is forgotten with its
// last part, so an answer is delivered exactly once. Each belongs to one page load and goes with
// it. Thread-safe.
class Parcels {
 public:
  using Clock = std::chrono::steady_clock;
  struct Part {
    std::string data;  // Base64 of the bytes, or the JSON text (cut between characters)
    std::size_t at = 0;  // where the part starts in the answer, in bytes
    bool last = false;
  };
  explicit Parcels(std::size_t cap = PARCEL_HOLD_MAX, Clock::duration idle = PARCEL_IDLE);
  // The page load that answers are now held for; clear() begins the next.
  std::uint64_t load() const;
  // Holds `body` less its first `skip` bytes for the page load `load`; the text for the response.
  // Fails with the sentence for the page when that page is gone, when the answers already
  // waiting leave no room for it, or when no ticket can be made.
  Result<std::string> hold(std::string body, std::size_t skip, bool raw, std::uint64_t load,
                           Clock::time_point now = Clock::now());
  // The next part of the parcel `ticket`; none for a ticket not held.
  std::optional<Part> take(std::string_view ticket, Clock::time_point now = Clock::now());
  std::size_t held() const;
  std::size_t held_bytes() const;
  // Drops the parcels not taken from since `now` less the idle time.
  void drop_idle(Clock::time_point now = Clock::now());
  // The page that could take them is gone: a new page load begins.
  void clear();

 private:
  struct Parcel {
    std::string body;
    std::size_t at = 0;
    std::size_t skip = 0;
    bool raw = false;
    Clock::time_point touched;
  };
  void forget(std::unordered_map<std::string, std::shared_ptr<Parcel>>::iterator it);
  const std::size_t cap_;
  const Clock::duration idle_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Parcel>> parcels_;
  std::size_t bytes_ = 0;
  std::uint64_t load_ = 0;
};
// The process's parcels, whose idle ones the backend's main loop drops.
Parcels& parcels();

// Standard Base64 with padding.
std::string base64_text(std::string_view bytes);

// The largest invoke body read; a larger one is refused unread.
inline constexpr std::size_t MAX_INVOKE_BODY = std::size_t{512} << 20;
// Service commands other than the file writers carry paths and options only.
inline constexpr std::size_t MAX_SMALL_INVOKE_BODY = std::size_t{1} << 20;
// The most that the announced size of a body may reserve before its bytes arrive.
inline constexpr std::size_t MAX_BODY_RESERVE = std::size_t{64} << 20;
// The service commands that may carry a large body: the file writers.
inline constexpr std::string_view LARGE_BODY_SERVICE_COMMANDS[] = {"plugin:fs|write_file", "plugin:fs|write_text_file",
                                                                    "plugin:fs|write"};
// The largest body read for `command`.
std::size_t invoke_body_limit(std::string_view command);
std::string body_too_large_text(std::size_t limit);  // "Invoke request body is larger than 512 MiB"

// The script injected at document start into the app's top frame: src/shell/bridge/bridge.js as
// built in, called with the launch's values as one JSON object. It defines __DESKHOST__ and
// __DESKHOST_INTERNALS__ (non-writable, non-configurable) and nothing else. `secret` goes with
// every invoke and stays inside the script's closure. Byte arrays in the arguments (typed
// arrays, and lists of at least 64 integers 0..255) are sent apart from the JSON text.
// `granted` names the service commands the app's own page may call: the bridge refuses any other,
// and any body past its command's limit, with the shell's own text and without sending it.
std::string bridge_script(std::string_view platform, std::string_view arch, std::string_view secret,
                          const std::vector<std::string>& granted = {});

// Fills `invoke` from a request body of the given content type: JSON text, raw bytes
// (application/octet-stream) or the split form above, whose kept blobs the two headers of
// kept_blobs.hpp name (only the split form may carry them). The failure is the answer's sentence.
// `generation` is the kept store's generation when the request arrived.
Result<void> unpack_invoke_body(std::string_view content_type, std::string body, Invoke& invoke,
                                std::string_view keep_header = {}, std::string_view kept_header = {},
                                std::optional<std::uint64_t> generation = std::nullopt);

// Reads a request body (none: empty), refusing one past `limit` bytes without reading the rest. `expected` is
// the size the page announced (0: unknown): only a hint, which reserves at most
// MAX_BODY_RESERVE; the storage grows as bytes arrive and ends little larger than what arrived.
// Blocking.
Result<std::string> read_invoke_body(BodyReader* body, std::size_t limit, std::size_t expected);

// The command name of an invoke request path, percent-decoded; nothing for any other path or
// for a name that does not decode to UTF-8 text.
std::optional<std::string> command_from_path(std::string_view path);

// "scheme://host[:port]" of an absolute URL, lower-cased scheme and host; "null" when the URL
// has no host (about:, data:, blob: without an inner URL).
std::string origin_of(std::string_view url);

// Routes one invoke: the access check, then services ("plugin:") or the app's handler, and
// "Command <name> not found" when the handler does not take it. Runs on the main thread; the
// answer comes through `reply`, exactly once.
void route_invoke(const context::Permissions& permissions, const InvokeHandler& handler, Invoke invoke,
                  Reply reply);

// A rejection's wire form: the sentence as a JSON string.
std::string rejection_json(std::string_view sentence);

// `bytes` random bytes from the system's source, as hex; empty when there is no such source.
std::string random_hex(std::size_t bytes);

}  // namespace pagemint::shell
