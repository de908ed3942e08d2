#include "shell/channel.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "runtime/runtime.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/kept_blobs.hpp"
#include "shell/platform.hpp"
#include "shell/print.hpp"
#include "shell/services/held_pictures.hpp"
#include "shell/services/test_seam.hpp"
#include "util/log.hpp"

namespace pagemint::shell {

namespace {

constexpr std::string_view kTarget = "pagemint::shell";

// A fresh secret for each launch, known only to the bridge script of the app's top frame.
std::string launch_secret() {
  std::string secret = random_hex(32);
  // Without the system's random source no page could be told apart: refuse every invoke.
  if (secret.empty()) log::error(kTarget, "No random source for the bridge secret; the invoke channel stays closed");
  return secret;
}

bool app_local_subresource(std::string_view uri) {
  return uri == "about:blank" || uri == "about:srcdoc" || uri.starts_with("blob:" + app_origin() + "/");
}

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::size_t announced_length(const SchemeRequest& request) {
  std::size_t out = request.content_length();
  const std::string digits = request.header(BODY_LENGTH_HEADER);
  if (!digits.empty() && digits.size() <= 12 && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    out = std::max<std::size_t>(out, std::stoull(digits));
  return out;
}

// ---- One answer --------------------------------------------------------------------------------

PendingAnswer::PendingAnswer(std::shared_ptr<SchemeRequest> request, std::string command,
                             std::shared_ptr<std::atomic<std::size_t>> counter)
    : request_(std::move(request)), command_(std::move(command)), counter_(std::move(counter)),
      load_(parcels().load()) {}

PendingAnswer::~PendingAnswer() {
  if (!answered_.load()) answer(fail("Command " + command_ + " ended without an answer"));
}

void PendingAnswer::answer(Answer a) {
  if (answered_.exchange(true)) return;
  int status = a ? 200 : 400;
  auto body = std::make_shared<std::string>(a ? std::move(*a) : rejection_json(a.error().message));
  // A value of bytes the page asked to take raw: the bytes after the mark, as an octet stream.
  const bool raw = a && is_raw_bytes_answer(*body);
  std::size_t skip = raw ? 1 : 0;
  std::string_view type = raw ? "application/octet-stream" : "application/json";
  // A large answer waits in the parcels, and the response only says where.
  if (a && body->size() - skip > PARCEL_MIN) {
    auto note = parcels().hold(std::move(*body), skip, raw, load_);
    status = note ? 200 : 400;
    *body = note ? std::move(*note) : rejection_json(note.error().message);
    type = note ? PARCEL_ANSWER_TYPE : std::string_view("application/json");
    skip = 0;
  }
  post_to_main([request = std::exchange(request_, nullptr), status, type, skip, body, counter = counter_] {
    request->finish(status, type, std::move(*body), skip);
    ++*counter;
  });
}

Reply PendingAnswer::reply_of(std::shared_ptr<PendingAnswer> pending) {
  return [pending = std::move(pending)](Answer a) { pending->answer(std::move(a)); };
}

// ---- The channel -------------------------------------------------------------------------------

Channel::Channel(const context::AppContext& context, InvokeHandler handler, AssetServer assets)
    : context_(context), handler_(std::move(handler)), assets_(std::move(assets)), secret_(launch_secret()),
      print_key_(random_hex(32)) {}

Caller Channel::caller_of(const SchemeRequest& request) const {
  Caller c;
  c.window_label = context_.config.windows.empty() ? std::string("main") : context_.config.windows.front().label;
  c.origin = "null";
  // Only requests to the app's own host, pagemint://localhost, may invoke.
  if (origin_of(request.uri()) != app_origin()) return c;
  if (!same_secret(request.header(BRIDGE_KEY_HEADER), secret_)) return c;
  const std::optional<std::string> sender = request.sender_page();
  if (!sender) return c;
  std::string page = origin_of(*sender);
  if (const auto origin = request.find_header("Origin"); origin && *origin != page) return c;
  c.origin = std::move(page);
  return c;
}

void Channel::on_request(std::shared_ptr<SchemeRequest> request) {
  std::string path = request->path();
  if (path.starts_with(INVOKE_PATH)) {
    on_invoke(std::move(request), path);
  } else if (path == KEEP_PATH) {
    on_keep(std::move(request));
  } else {
    on_asset(std::move(request), std::move(path));
  }
}

void Channel::on_invoke(std::shared_ptr<SchemeRequest> request, const std::string& path) {
  auto command = command_from_path(path);
  const SchemeRequest& req = *request;
  Reply reply = PendingAnswer::reply_of(std::make_shared<PendingAnswer>(request, command.value_or(path), answered_));
  const std::string method = req.method();
  if (!command || method != "POST") {
    reply(fail("Invalid invoke request: " + (method.empty() ? std::string("?") : method) + " " + path));
    return;
  }
  // Everything is decided from the request line and headers before a byte of the body is read.
  Invoke invoke;
  invoke.command = std::move(*command);
  invoke.caller = caller_of(req);
  if (auto allowed = context::authorize(context_.permissions, invoke.command, invoke.caller); !allowed) {
    log::warn(kTarget, "Invoke refused", {{"command", invoke.command}, {"caller", invoke.caller.origin},
                                          {"answer", allowed.error().message}});
    reply(fail(allowed.error().message));
    return;
  }
  const std::string type = req.header("Content-Type");
  invoke.raw_answer = req.header(RAW_ANSWER_HEADER) == "bytes";
  const std::size_t length = announced_length(req);
  const std::size_t limit = invoke_body_limit(invoke.command);
  if (length > limit) {
    reply(fail(body_too_large_text(limit)));
    return;
  }
  std::string keep = req.header(KEEP_HEADER), kept = req.header(KEPT_HEADER);
  std::shared_ptr<BodyReader> body = request->take_body();
  const auto arrived = std::chrono::steady_clock::now();
  const std::uint64_t generation = kept_blobs().generation();
  runtime::spawn_blocking(
      "read_invoke_body",
      [body, type, length, limit, arrived, generation, keep = std::move(keep), kept = std::move(kept),
       invoke = std::move(invoke)]() mutable -> Result<Invoke> {
        const auto started = std::chrono::steady_clock::now();
        auto text = read_invoke_body(body.get(), limit, length);
        body.reset();
        if (!text) return tl::unexpected(text.error());
        const std::size_t size = text->size();
        if (auto unpacked = unpack_invoke_body(type, std::move(*text), invoke, keep, kept, generation); !unpacked) {
          return tl::unexpected(unpacked.error());
        }
        if (log::enabled(log::Level::debug, kTarget)) {
          const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started,
                                                          waited = started - arrived;
          log::debug(kTarget, "Invoke body read", {{"command", invoke.command}, {"bytes", std::to_string(size)},
                                                   {"blobs", std::to_string(invoke.blobs.size())},
                                                   {"waited_ms", fmt::format("{:.1f}", waited.count())},
                                                   {"read_ms", fmt::format("{:.1f}", took.count())}});
        }
        return std::move(invoke);
      },
      [this, reply](runtime::Join<Result<Invoke>> joined) mutable {
        if (!joined) return reply(fail("Invalid invoke request: " + joined.error().description));
        if (!*joined) return reply(tl::unexpected(joined->error()));
        // Routing, the handler and the dialogs belong to the main thread.
        auto shared = std::make_shared<Invoke>(std::move(**joined));
        post_to_main([this, shared, reply]() mutable {
          route_invoke(context_.permissions, handler_, std::move(*shared), std::move(reply));
        });
      });
}

// Byte arrays the page hands over ahead of the calls that will name them (a photo when it is
// placed): the body is kept by the store, and nothing is routed.
void Channel::on_keep(std::shared_ptr<SchemeRequest> request) {
  const SchemeRequest& req = *request;
  Reply reply = PendingAnswer::reply_of(std::make_shared<PendingAnswer>(request, "keep", answered_));
  const Caller caller = caller_of(req);
  if (req.method() != "POST" || !context::is_app_origin(caller.origin)) {
    log::warn(kTarget, "Keep refused", {{"caller", caller.origin}});
    reply(fail(std::string("Invalid keep request")));
    return;
  }
  std::string type = req.header("Content-Type"), keep = req.header(KEEP_HEADER);
  // Only the split form carries blobs; one that keeps none is malformed. Both are told from
  // the headers, before a byte of the body is read.
  if (!type.starts_with(SPLIT_BODY_TYPE) || keep.empty()) return reply(fail(std::string("Invalid keep request")));
  const std::size_t length = announced_length(req);
  if (length > MAX_INVOKE_BODY) return reply(fail(body_too_large_text(MAX_INVOKE_BODY)));
  std::shared_ptr<BodyReader> body = request->take_body();
  const std::uint64_t generation = kept_blobs().generation();
  runtime::spawn_blocking(
      "read_keep_body",
      [body, type = std::move(type), keep = std::move(keep), length, generation]() mutable -> Answer {
        auto text = read_invoke_body(body.get(), MAX_INVOKE_BODY, length);
        body.reset();
        if (!text) return tl::unexpected(text.error());
        const std::size_t size = text->size();
        Invoke unpacked;
        if (auto r = unpack_invoke_body(type, std::move(*text), unpacked, keep, {}, generation); !r)
          return tl::unexpected(r.error());
        log::debug(kTarget, "Bytes kept", {{"bytes", std::to_string(size)}, {"blobs", std::to_string(unpacked.blobs.size())}});
        return std::string("null");
      },
      [reply](runtime::Join<Answer> joined) mutable {
        if (!joined) return reply(fail("Invalid keep request: " + joined.error().description));
        reply(std::move(*joined));
      });
}

void Channel::on_asset(std::shared_ptr<SchemeRequest> request, std::string path) {
  // Decompressing a large asset must not hold the main thread, nor wait behind jobs: it runs
  // on the runtime's serving threads.
  runtime::spawn_serving(
      "serve_asset",
      [server = assets_, table = context_.assets, path = std::move(path)] {
        return server ? server(path) : context::serve_asset(table, path);
      },
      // The request is let go on the main thread only: its platform object is not for others.
      [request = std::move(request)](runtime::Join<context::AssetResponse> served) mutable {
        context::AssetResponse r = served ? std::move(*served)
                                          : context::AssetResponse{500, "text/plain", served.error().description};
        post_to_main([request = std::move(request), r = std::move(r)]() mutable {
          // Start-up's timeline: when each of the page's files was handed over.
          log::debug(kTarget, "Asset served", {{"path", request->path()}, {"bytes", std::to_string(r.body.size())}});
          request->finish(r.status, r.content_type, std::move(r.body), 0);
        });
      });
}

std::optional<std::string> Channel::print_document(PrintMessage message, std::string_view page) const {
  auto signed_document = signed_print_document(std::move(message), print_key_);
  if (!signed_document || origin_of(page) != app_origin()) {
    log::warn(kTarget, "A print request from outside the app's page was refused");
    return std::nullopt;
  }
  return signed_document;
}

std::optional<std::string> Channel::parcel_reply(std::string_view ticket) {
  auto part = parcels().take(ticket);
  if (!part) return std::nullopt;
  // One text: a text reaches the page as it is, where an object is built again through its setters.
  std::string text = std::to_string(part->at) + (part->last ? " 1 " : " 0 ");
  text.append(part->data);
  return text;
}

void Channel::page_committed() {
  // The page that chose the kept blobs' ids is gone with its document.
  kept_blobs().clear();
  parcels().clear();
  services::held_pictures().clear();
}

NavigationStep Channel::navigation(std::string_view uri, bool navigation, bool link_click) const {
  if (navigation && app_local_subresource(uri)) return NavigationStep::allow;
  const std::string target(uri);
  auto verdict = context::classify_navigation(context_.permissions, target);
  if (verdict == context::Navigation::allow && navigation) return NavigationStep::allow;
  // Leaving the app goes to the system browser only for a link the user clicked whose target
  // shell open admits (the donation site); nothing else ever starts a program.
  if (verdict == context::Navigation::open_externally && link_click && uri.starts_with("https://") &&
      context::check_shell_open(context_.permissions, target)) {
    log::info(kTarget, "Opening an external address in the system browser", {{"url", target}});
    if (services::test_seam::record_open(target)) return NavigationStep::refuse;
    return NavigationStep::open_in_browser;
  }
  log::warn(kTarget, "Navigation refused", {{"url", target}, {"user_click", link_click ? "yes" : "no"}});
  return NavigationStep::refuse;
}

std::string Channel::bridge(const std::string& platform, const std::string& machine) const {
  // The service commands the app's own page may call, so that the bridge refuses others unsent.
  std::vector<std::string> granted;
  Caller own;
  own.window_label = context_.config.windows.empty() ? std::string("main") : context_.config.windows.front().label;
  own.origin = app_origin();
  for (const auto& [name, entries] : context_.permissions.grants)
    if (context::authorize(context_.permissions, name, own)) granted.push_back(name);
  return bridge_script(platform, machine, secret_, granted);
}

std::string Channel::print_signing() const { return print_signing_script(print_key_); }

}  // namespace pagemint::shell
