#include "shell/app.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include "runtime/runtime.hpp"
#include "shell/asset_stream.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/kept_blobs.hpp"
#include "shell/services/held_pictures.hpp"
#include "shell/print.hpp"
#include "shell/services/test_seam.hpp"
#include "util/log.hpp"
#include "util/memory.hpp"

namespace pagemint::shell {

namespace {

constexpr std::string_view kTarget = "pagemint::shell";

std::atomic<bool> g_automation_active{false};

// A text in double quotes with quotes, backslashes and line breaks escaped: the diagnostic form
// of a start-up error names its cause this way.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

std::string_view kind_name(ShellError::Kind k) {
  switch (k) {
    case ShellError::Kind::DisplayUnavailable: return "DisplayUnavailable";
    case ShellError::Kind::WebviewUnavailable: return "WebviewUnavailable";
    case ShellError::Kind::WindowCreationFailed: return "WindowCreationFailed";
    case ShellError::Kind::NoWindowConfigured: return "NoWindowConfigured";
  }
  return "Unknown";
}

std::string machine_arch() {
  struct utsname u {};
  if (uname(&u) == 0) return u.machine;
  return "x86_64";
}

// The WebKitGTK web process lives beside the library (or where WEBKIT_EXEC_PATH says); without
// it no page can ever render, so the shell refuses to start rather than show an empty window.
std::optional<std::string> missing_web_process() {
  std::filesystem::path dir;
  if (const char* exec = std::getenv("WEBKIT_EXEC_PATH"); exec && *exec) {
    dir = exec;
  } else {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&webkit_web_view_new), &info) || !info.dli_fname) return std::nullopt;
    dir = std::filesystem::path(info.dli_fname).parent_path() / "webkit2gtk-4.1";
  }
  auto process = dir / "WebKitWebProcess";
  if (access(process.c_str(), X_OK) == 0) return std::nullopt;
  return process.string();
}

// One pending answer to one request of the app's scheme. Finished exactly once, on the main
// thread; when every copy of the reply is gone unanswered, the page still gets a rejection.
class PendingRequest {
 public:
  PendingRequest(WebKitURISchemeRequest* request, std::string command, std::shared_ptr<std::atomic<std::size_t>> counter)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), command_(std::move(command)),
        counter_(std::move(counter)) {}
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  ~PendingRequest() {
    if (!answered_.load()) answer(fail("Command " + command_ + " ended without an answer"));
    if (request_) {
      // Only reached when answer() already handed the request over; nothing left to release.
    }
  }

  void answer(Answer a) {
    if (answered_.exchange(true)) return;
    int status = a ? 200 : 400;
    auto body = std::make_unique<std::string>(a ? std::move(*a) : rejection_json(a.error().message));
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
    WebKitURISchemeRequest* req = std::exchange(request_, nullptr);
    auto counter = counter_;
    post_to_main([req, status, type, skip, body = std::shared_ptr<std::string>(std::move(body)), counter]() mutable {
      finish(req, status, type, std::move(*body), skip);
      ++*counter;
    });
  }

  // Hands `body` (less its first `skip` bytes) to WebKit without copying it, and releases the
  // request.
  static void finish(WebKitURISchemeRequest* req, int status, std::string_view content_type, std::string body,
                     std::size_t skip = 0) {
    auto* owned = new std::string(std::move(body));
    skip = std::min(skip, owned->size());
    GBytes* bytes = g_bytes_new_with_free_func(owned->data() + skip, owned->size() - skip,
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    respond(req, status, content_type, stream, g_bytes_get_size(bytes));
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(req);
  }

  // Answers `req` with the `length` bytes that `stream` will give (on the main thread).
  static void respond(WebKitURISchemeRequest* req, int status, std::string_view content_type, GInputStream* stream,
                      std::size_t length, const std::vector<std::pair<const char*, std::string>>& extra = {}) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The headers given here replace WebKit's own, so the type goes in them as well.
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    for (const auto& [name, value] : extra) soup_message_headers_append(headers, name, value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(req, response);
    g_object_unref(response);
  }

 private:
  WebKitURISchemeRequest* request_;
  std::string command_;
  std::shared_ptr<std::atomic<std::size_t>> counter_;
  // The page load the request came from: its answer is held for that page only.
  const std::uint64_t load_ = parcels().load();
  std::atomic<bool> answered_{false};
};

// A request header's value; empty when it is absent.
std::string header_of(SoupMessageHeaders* h, const char* name) {
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

// The body's size as the request tells it: Content-Length, which WebKit leaves out, or the size
// the bridge announces for a binary body; 0 when neither says. Only a hint for reading.
std::size_t announced_length(SoupMessageHeaders* h) {
  if (!h) return 0;
  goffset length = soup_message_headers_get_content_length(h);
  std::size_t out = length > 0 ? static_cast<std::size_t>(length) : 0;
  if (const char* announced = soup_message_headers_get_one(h, BODY_LENGTH_HEADER)) {
    const std::string_view digits(announced);
    if (!digits.empty() && digits.size() <= 12 && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
      out = std::max<std::size_t>(out, std::stoull(std::string(digits)));
  }
  return out;
}

// A fresh secret for each launch, known only to the bridge script of the app's top frame.
std::string launch_secret() {
  std::string secret = random_hex(32);
  // Without the system's random source no page could be told apart: refuse every invoke.
  if (secret.empty()) log::error(kTarget, "No random source for the bridge secret; the invoke channel stays closed");
  return secret;
}

// Equal texts, compared in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string ShellError::debug() const { return std::string(kind_name(kind)) + "(" + debug_quoted(detail) + ")"; }

std::string_view service_name(Service s) {
  switch (s) {
    case Service::dialog: return "dialog";
    case Service::file_system: return "fs";
    case Service::shell_open: return "shell-open";
    case Service::os_info: return "os";
  }
  return "";
}

bool automation_active() { return g_automation_active.load(); }

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  GSource* src = g_idle_source_new();
  g_source_set_priority(src, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      src,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(src, g_main_context_default());
  g_source_unref(src);
}

// ---- The application ---------------------------------------------------------------------------

struct App::State {
  context::AppContext context;
  InvokeHandler handler;
  AssetServer assets;
  bool automation = false;
  GtkWidget* window = nullptr;
  WebKitWebView* web_view = nullptr;
  WebKitWebContext* web_context = nullptr;
  GMainLoop* loop = nullptr;
  bool loaded = false;
  bool closed = false;
  std::string secret = launch_secret();
  std::string print_key = random_hex(32);
  std::shared_ptr<std::atomic<std::size_t>> answered = std::make_shared<std::atomic<std::size_t>>(0);

  ~State() {
    if (window && !closed) gtk_widget_destroy(window);
    if (web_context) g_object_unref(web_context);
    if (loop) g_main_loop_unref(loop);
  }

  // Who sent an invoke. Only the bridge of the app's top frame holds the launch secret, so a
  // request without it (a sandboxed or foreign frame, a worker, a page's own fetch) is given the
  // origin "null" and refused by the access check. WebKit sends no Origin on the app's own
  // requests; one that is sent must be an admitted page's ("null" never is).
  Caller caller_of(WebKitURISchemeRequest* req) const {
    Caller c;
    c.window_label = context.config.windows.empty() ? std::string("main") : context.config.windows.front().label;
    c.origin = "null";
    // Only requests to the app's own host, pagemint://localhost, may invoke.
    const char* target = webkit_uri_scheme_request_get_uri(req);
    if (!target || origin_of(target) != app_origin()) return c;
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
    const char* key = h ? soup_message_headers_get_one(h, BRIDGE_KEY_HEADER) : nullptr;
    if (!key || !same_secret(key, secret)) return c;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
    if (!view || view != web_view) return c;
    const char* uri = webkit_web_view_get_uri(view);
    std::string page = uri ? origin_of(uri) : std::string("null");
    if (const char* origin = h ? soup_message_headers_get_one(h, "Origin") : nullptr) {
      if (std::string_view(origin) != page) return c;
    }
    c.origin = std::move(page);
    return c;
  }

  void on_invoke(WebKitURISchemeRequest* req, std::string_view path) {
    auto command = command_from_path(path);
    auto pending = std::make_shared<PendingRequest>(req, command.value_or(std::string(path)), answered);
    Reply reply = [pending](Answer a) { pending->answer(std::move(a)); };
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    if (!command || !method || std::string_view(method) != "POST") {
      reply(fail("Invalid invoke request: " + std::string(method ? method : "?") + " " + std::string(path)));
      return;
    }
    // Everything is decided from the request line and headers before a byte of the body is read.
    Invoke invoke;
    invoke.command = std::move(*command);
    invoke.caller = caller_of(req);
    if (auto allowed = context::authorize(context.permissions, invoke.command, invoke.caller); !allowed) {
      log::warn(kTarget, "Invoke refused", {{"command", invoke.command}, {"caller", invoke.caller.origin},
                                            {"answer", allowed.error().message}});
      reply(fail(allowed.error().message));
      return;
    }
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
    const std::string type = header_of(h, "Content-Type");
    invoke.raw_answer = header_of(h, RAW_ANSWER_HEADER) == "bytes";
    const std::size_t length = announced_length(h);
    const std::size_t limit = invoke_body_limit(invoke.command);
    if (length > limit) {
      reply(fail(body_too_large_text(limit)));
      return;
    }
    std::string keep = header_of(h, KEEP_HEADER), kept = header_of(h, KEPT_HEADER);
    GInputStream* body = webkit_uri_scheme_request_get_http_body(req);
    const auto arrived = std::chrono::steady_clock::now();
    const std::uint64_t generation = kept_blobs().generation();
    runtime::spawn_blocking(
        "read_invoke_body",
        [body, type, length, limit, arrived, generation, keep = std::move(keep), kept = std::move(kept),
         invoke = std::move(invoke)]() mutable -> Result<Invoke> {
          const auto started = std::chrono::steady_clock::now();
          auto text = read_invoke_body(body, limit, length);
          if (body) g_object_unref(body);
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
            route_invoke(context.permissions, handler, std::move(*shared), std::move(reply));
          });
        });
  }

  // Byte arrays the page hands over ahead of the calls that will name them (a photo when it is
  // placed): the body is kept by the store, and nothing is routed.
  void on_keep(WebKitURISchemeRequest* req) {
    auto pending = std::make_shared<PendingRequest>(req, "keep", answered);
    Reply reply = [pending](Answer a) { pending->answer(std::move(a)); };
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    const Caller caller = caller_of(req);
    if (!method || std::string_view(method) != "POST" || !context::is_app_origin(caller.origin)) {
      log::warn(kTarget, "Keep refused", {{"caller", caller.origin}});
      reply(fail(std::string("Invalid keep request")));
      return;
    }
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
    std::string type = header_of(h, "Content-Type"), keep = header_of(h, KEEP_HEADER);
    // Only the split form carries blobs; one that keeps none is malformed. Both are told from
    // the headers, before a byte of the body is read.
    if (!type.starts_with(SPLIT_BODY_TYPE) || keep.empty()) return reply(fail(std::string("Invalid keep request")));
    const std::size_t length = announced_length(h);
    if (length > MAX_INVOKE_BODY) return reply(fail(body_too_large_text(MAX_INVOKE_BODY)));
    GInputStream* body = webkit_uri_scheme_request_get_http_body(req);
    const std::uint64_t generation = kept_blobs().generation();
    runtime::spawn_blocking(
        "read_keep_body",
        [body, type = std::move(type), keep = std::move(keep), length, generation]() -> Answer {
          auto text = read_invoke_body(body, MAX_INVOKE_BODY, length);
          if (body) g_object_unref(body);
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

  void on_asset(WebKitURISchemeRequest* req, std::string path) {
    if (!assets && serve_streamed(req, path)) return;
    // Decompressing a large asset must not hold the main thread, nor wait behind jobs: it runs
    // on the runtime's serving threads.
    auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req));
    AssetServer server = assets;
    auto table = context.assets;
    runtime::spawn_serving(
        "serve_asset",
        [server, table, path = std::move(path)] {
          return server ? server(path) : context::serve_asset(table, path);
        },
        [held](runtime::Join<context::AssetResponse> served) {
          context::AssetResponse r = served ? std::move(*served)
                                            : context::AssetResponse{500, "text/plain", served.error().description};
          post_to_main([held, r = std::move(r)]() mutable {
            // Start-up's timeline: when each of the page's files was handed over.
            log::debug(kTarget, "Asset served", {{"path", webkit_uri_scheme_request_get_path(held)},
                                                 {"bytes", std::to_string(r.body.size())}});
            PendingRequest::finish(held, r.status, r.content_type, std::move(r.body));
          });
        });
  }

  // A large embedded file named exactly by `path` is answered at once with the read end of a
  // socket that a serving thread fills as it decompresses; false (nothing answered) for any other
  // request, which takes the ordinary way. A request for one range of it gets that part (206), so
  // the page can take a long sound a few seconds at a time instead of all of it at start.
  bool serve_streamed(WebKitURISchemeRequest* req, std::string_view path) {
    if (path.find_first_of("?#%") != std::string_view::npos) return false;
    const context::AssetEntry* entry = context.assets.find(path);
    if (!entry || entry->raw_size < STREAMED_ASSET_MIN) return false;
    const std::size_t raw_size = entry->raw_size;
    const RangeAsk ask = parse_range(header_of(webkit_uri_scheme_request_get_http_headers(req), "Range"), raw_size);
    const std::string total = std::to_string(raw_size);
    if (ask.unsatisfiable) {
      GInputStream* empty = g_memory_input_stream_new();
      PendingRequest::respond(req, 416, context::content_type_for(path), empty, 0, {{"Content-Range", "bytes */" + total}});
      g_object_unref(empty);
      return true;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    GInputStream* stream = g_unix_input_stream_new(ends[0], TRUE);
    const std::size_t length = ask.range ? ask.range->last - ask.range->first + 1 : raw_size;
    if (ask.range) {
      PendingRequest::respond(req, 206, context::content_type_for(path), stream, length,
                              {{"Accept-Ranges", "bytes"},
                               {"Content-Range", "bytes " + std::to_string(ask.range->first) + "-" +
                                                     std::to_string(ask.range->last) + "/" + total}});
    } else {
      PendingRequest::respond(req, 200, context::content_type_for(path), stream, length, {{"Accept-Ranges", "bytes"}});
    }
    g_object_unref(stream);
    log::debug(kTarget, "Asset served", {{"path", std::string(path)}, {"bytes", std::to_string(length)},
                                         {"streamed", "yes"},
                                         {"from", std::to_string(ask.range ? ask.range->first : 0)}});
    const std::string_view packed = context.assets.stream(*entry);
    const int writer = ends[1];
    runtime::spawn_serving(
        "stream_asset",
        [packed, raw_size, writer, part = ask.range, key = std::string(path)] {
          // A reader that stops early (a page that went away) is no fault of the file.
          if (!write_expansion(packed, raw_size, writer, part))
            log::debug(kTarget, "Asset stream ended early", {{"path", key}});
          close(writer);
          return true;
        },
        [](runtime::Join<bool>) {});
    return true;
  }
};

namespace {

// Whether the machine has a GPU render node.
bool has_gpu_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void on_scheme_request(WebKitURISchemeRequest* req, gpointer data) {
  auto* s = static_cast<App::State*>(data);
  std::string path = webkit_uri_scheme_request_get_path(req) ? webkit_uri_scheme_request_get_path(req) : "/";
  if (path.starts_with(INVOKE_PATH)) {
    s->on_invoke(req, path);
  } else if (path == KEEP_PATH) {
    s->on_keep(req);
  } else {
    s->on_asset(req, std::move(path));
  }
}

bool app_local_subresource(std::string_view uri) {
  return uri == "about:blank" || uri == "about:srcdoc" || uri.starts_with("blob:" + app_origin() + "/");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* s = static_cast<App::State*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: the default
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri_c = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string uri = uri_c ? uri_c : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && app_local_subresource(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  auto verdict = context::classify_navigation(s->context.permissions, uri);
  if (verdict == context::Navigation::allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Leaving the app goes to the system browser only for a link the user clicked whose target
  // shell open admits (the donation site); nothing else ever starts a program.
  const bool clicked = webkit_navigation_action_is_user_gesture(action) &&
                       webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (verdict == context::Navigation::open_externally && clicked && uri.starts_with("https://") &&
      context::check_shell_open(s->context.permissions, uri)) {
    log::info(kTarget, "Opening an external address in the system browser", {{"url", uri}});
    if (services::test_seam::record_open(uri)) return TRUE;
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
      log::warn(kTarget, "Failed to open an external address", {{"url", uri}, {"error", err ? err->message : "?"}});
      if (err) g_error_free(err);
    }
    return TRUE;
  }
  log::warn(kTarget, "Navigation refused", {{"url", uri}, {"user_click", clicked ? "yes" : "no"}});
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // The page that chose the kept blobs' ids is gone with its document.
  if (event == WEBKIT_LOAD_COMMITTED) {
    kept_blobs().clear();
    parcels().clear();
    services::held_pictures().clear();
  }
  if (event == WEBKIT_LOAD_FINISHED) static_cast<App::State*>(data)->loaded = true;
  // Start-up's timeline: the page's load steps beside the window's creation.
  log::debug(kTarget, "Page load", {{"step", event == WEBKIT_LOAD_STARTED     ? "started"
                                             : event == WEBKIT_LOAD_COMMITTED ? "committed"
                                             : event == WEBKIT_LOAD_FINISHED  ? "finished"
                                                                              : "redirected"}});
}

gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  log::error(kTarget, "The web process ended unexpectedly",
             {{"reason", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                         : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded memory limit"
                                                                              : "terminated by the API"}});
  return FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* s = static_cast<App::State*>(data);
  if (s->window && !s->closed) gtk_widget_destroy(s->window);
}

// The page hands over a PDF to print (the print preview's fallback when no PDF viewer opens it):
// the document itself goes to the printer chosen in the system's print dialog. Only the app's
// own page in the top frame may print: its calls carry the launch's print key, which no other
// frame's script can read.
void on_print_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  auto* s = static_cast<App::State*>(data);
  const char* page = s->web_view ? webkit_web_view_get_uri(s->web_view) : nullptr;
  auto document = signed_print_document(webkit_javascript_result_get_js_value(message), s->print_key);
  if (!document || !page || origin_of(page) != app_origin()) {
    log::warn(kTarget, "A print request from outside the app's page was refused");
    return;
  }
  print_pdf(s->window ? GTK_WINDOW(s->window) : nullptr, std::move(*document));
}

// The bridge takes the next part of a held answer (invoke_channel.hpp). The part is cut and
// encoded on a serving thread; only making the reply's text is left to the main thread.
gboolean on_parcel_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  std::string ticket;
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    ticket = text ? text : "";
    g_free(text);
  }
  WebKitScriptMessageReply* held = webkit_script_message_reply_ref(reply);
  auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  runtime::spawn_serving(
      "take_parcel", [ticket = std::move(ticket)] { return parcels().take(ticket); },
      [held, context](runtime::Join<std::optional<Parcels::Part>> joined) {
        auto part = std::make_shared<std::optional<Parcels::Part>>(joined ? std::move(*joined) : std::nullopt);
        post_to_main([held, context, part] {
          if (!*part) {
            webkit_script_message_reply_return_error_message(held, "No such answer");
          } else {
            // One text, "<at> <last> <data>" (invoke_channel.cpp's bridge reads it back): a text
            // reaches the page as it is, where an object is built again through its setters.
            auto* text = new std::string(std::to_string((*part)->at) + ((*part)->last ? " 1 " : " 0 "));
            text->append((*part)->data);
            GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                                       [](gpointer p) { delete static_cast<std::string*>(p); }, text);
            JSCValue* answer = jsc_value_new_string_from_bytes(context, bytes);
            g_bytes_unref(bytes);
            webkit_script_message_reply_return_value(held, answer);
            g_object_unref(answer);
          }
          webkit_script_message_reply_unref(held);
          g_object_unref(context);
        });
      });
  return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<App::State*>(data);
  s->closed = true;
  s->window = nullptr;
  s->web_view = nullptr;
  if (s->loop && g_main_loop_is_running(s->loop)) g_main_loop_quit(s->loop);
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<App::State*>(data)->web_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* s = static_cast<App::State*>(data);
  const auto& v = s->context.package_info.version;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, s->context.config.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), s);
  g_automation_active.store(true);
  log::info(kTarget, "Automation session started");
}

// A window manager keeps the window within its size hints; where none does (a bare X server), a
// resize below the minimum is undone here, so the window never shrinks below its opening size.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* s = static_cast<App::State*>(data);
  const auto& windows = s->context.config.windows;
  if (windows.empty() || !windows.front().min_size) return FALSE;
  const auto min = *windows.front().min_size;
  if (event->width < min.width || event->height < min.height) {
    // Straight to the X window: GTK would drop a request equal to the last size it asked for.
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
      gdk_window_resize(gdk, std::max(event->width, min.width), std::max(event->height, min.height));
    }
  }
  return FALSE;
}

GdkPixbuf* icon_pixbuf(const context::WindowIcon& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pb;
}

}  // namespace

App::App(std::unique_ptr<State> state) : state_(std::move(state)) {}
App::~App() = default;

GtkWindow* App::window() const { return state_->window ? GTK_WINDOW(state_->window) : nullptr; }
WebKitWebView* App::web_view() const { return state_->web_view; }
const context::AppContext& App::context() const { return state_->context; }
std::size_t App::answered_invokes() const { return state_->answered->load(); }

void App::run() {
  if (state_->closed) return;
  g_main_loop_run(state_->loop);
}

void App::quit() {
  if (state_->window && !state_->closed) gtk_widget_destroy(state_->window);
  if (g_main_loop_is_running(state_->loop)) g_main_loop_quit(state_->loop);
}

bool App::iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  bool timed_out = false;
  guint timer = g_timeout_add(static_cast<guint>(std::max<long long>(1, timeout.count())),
                              [](gpointer p) -> gboolean {
                                *static_cast<bool*>(p) = true;
                                return G_SOURCE_REMOVE;
                              },
                              &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return done();
}

bool App::wait_until_loaded(std::chrono::milliseconds timeout) {
  return iterate_until([this] { return state_->loaded; }, timeout);
}

Result<std::string> App::run_script(std::string_view body, std::chrono::milliseconds timeout) {
  if (!state_->web_view) return fail("Failed to run a script: the window is closed");
  struct Outcome {
    bool done = false;
    Result<std::string> value = fail("Failed to run a script: no answer");
  };
  auto outcome = std::make_shared<Outcome>();
  std::string wrapped = "const __value = await (async () => {\n" + std::string(body) +
                        "\n})();\nreturn JSON.stringify(__value === undefined ? null : __value);";
  auto* keep = new std::shared_ptr<Outcome>(outcome);
  webkit_web_view_call_async_javascript_function(
      state_->web_view, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer p) {
        std::unique_ptr<std::shared_ptr<Outcome>> o(static_cast<std::shared_ptr<Outcome>*>(p));
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &err);
        if (!v) {
          (*o)->value = fail(std::string("Failed to run a script: ") + (err ? err->message : "unknown error"));
          if (err) g_error_free(err);
        } else {
          char* text = jsc_value_to_string(v);
          (*o)->value = std::string(text ? text : "null");
          g_free(text);
          g_object_unref(v);
        }
        (*o)->done = true;
      },
      keep);
  if (!iterate_until([&] { return outcome->done; }, timeout)) return fail("Failed to run a script: timed out");
  return outcome->value;
}

// ---- The builder -------------------------------------------------------------------------------

Builder& Builder::service(Service s) {
  services_.push_back(s);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

void choose_webview_renderer() {
  if (has_gpu_render_node()) return;
  // Each is left as the user set it.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  // The shared-memory renderer draws the view without GL in this process; the toolkit would
  // still load the software GL driver when it opens the display, before the web process starts.
  setenv("GDK_GL", "disable", 0);
}

bool session_bus_unreachable(const char* address, const char* runtime_dir, const char* search_path) {
  if (address && *address) return false;
  std::error_code ec;
  if (runtime_dir && *runtime_dir && std::filesystem::exists(std::filesystem::path(runtime_dir) / "bus", ec)) return false;
  std::string_view dirs = search_path ? search_path : "";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    const std::string launcher = (dir.empty() ? std::string(".") : std::string(dir)) + "/dbus-launch";
    if (access(launcher.c_str(), X_OK) == 0) return false;
  }
  return true;
}

void skip_unreachable_session_bus() {
  // An address of a kind the library does not know fails at once, without a fork.
  if (session_bus_unreachable(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"),
                              std::getenv("PATH")))
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

void warm_media_registry() {
  // The framework comes into the process with the webview's library; it is looked up rather
  // than linked so that a webview without it still starts.
  using InitCheck = gboolean (*)(int*, char***, GError**);
  auto init = reinterpret_cast<InitCheck>(dlsym(RTLD_DEFAULT, "gst_init_check"));
  if (!init) return;
  // In a process of its own: initialised in this one, even on a thread of its own, it held up
  // the window's and the web process's start-up by a tenth of a second and more.
  const pid_t helper = fork();
  if (helper < 0) return;
  if (helper == 0) {
    // The helper's own child does the work, so that nobody has to wait for it.
    if (fork() != 0) _exit(0);
    if (int null = open("/dev/null", O_RDWR); null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    // Behind the window's and the page's own work when cores are short; the scanner processes
    // it starts inherit the lower priority.
    setpriority(PRIO_PROCESS, 0, 10);
    init(nullptr, nullptr, nullptr);
    _exit(0);
  }
  waitpid(helper, nullptr, 0);
}

Builder& Builder::allow_automation(bool allowed) {
  automation_ = allowed;
  return *this;
}

Builder& Builder::asset_server(AssetServer server) {
  assets_ = std::move(server);
  return *this;
}

ShellResult<std::unique_ptr<App>> Builder::build(context::AppContext ctx) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string which = display && *display ? std::string("cannot open display: ") + display
                        : wayland && *wayland ? std::string("cannot open display: ") + wayland
                                              : std::string("cannot open display: no DISPLAY or WAYLAND_DISPLAY is set");
    return tl::unexpected(ShellError{ShellError::Kind::DisplayUnavailable, which});
  }
  if (auto missing = missing_web_process()) {
    return tl::unexpected(ShellError{ShellError::Kind::WebviewUnavailable,
                                     "the WebKitGTK web process is missing: " + *missing});
  }
  const context::WindowConfig* wc = ctx.config.windows.empty() ? nullptr : &ctx.config.windows.front();
  if (!wc) return tl::unexpected(ShellError{ShellError::Kind::NoWindowConfigured, "the configuration lists no window"});

  auto state = std::make_unique<App::State>();
  App::State* s = state.get();
  s->handler = handler_;
  s->assets = assets_;
  s->loop = g_main_loop_new(nullptr, FALSE);
  s->context = std::move(ctx);
  wc = &s->context.config.windows.front();
  for (Service sv : services_) log::debug(kTarget, "Service registered", {{"service", std::string(service_name(sv))}});

  // The webview keeps its local storage and caches in the application's own folders.
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + s->context.config.identifier;
  // Its cache lies beside the application's cache folder, not in it: that folder is open to the
  // page's file service, and the webview's own stores are not the page's to read or change.
  const std::string app_cache = std::string(g_get_user_cache_dir()) + "/" + s->context.config.identifier;
  std::string cache_dir = app_cache + ".webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  s->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  std::string scheme(context::APP_SCHEME);
  webkit_web_context_register_uri_scheme(s->web_context, scheme.c_str(), on_scheme_request, s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // WebDriver can only attach when automation is allowed before the event loop runs, and only to
  // a web view created as controlled by automation.
  const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
  s->automation = automation_ && inspector && *inspector;
  if (s->automation) {
    webkit_web_context_set_automation_allowed(s->web_context, TRUE);
    g_signal_connect(s->web_context, "automation-started", G_CALLBACK(on_automation_started), s);
  }

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", wc->devtools ? TRUE : FALSE, "enable-javascript",
               wc->javascript_enabled ? TRUE : FALSE, "javascript-can-open-windows-automatically", FALSE,
               "enable-back-forward-navigation-gestures", FALSE, "media-playback-requires-user-gesture", FALSE,
               nullptr);
  // The page is our own: its start-up sound may play before the user has touched anything.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string print_signal = std::string("script-message-received::") + PRINT_MESSAGE_HANDLER;
  g_signal_connect(content, print_signal.c_str(), G_CALLBACK(on_print_message), s);
  webkit_user_content_manager_register_script_message_handler(content, PRINT_MESSAGE_HANDLER);
  const std::string parcel_signal = std::string("script-message-with-reply-received::") + PARCEL_MESSAGE_HANDLER;
  g_signal_connect(content, parcel_signal.c_str(), G_CALLBACK(on_parcel_message), s);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, PARCEL_MESSAGE_HANDLER, nullptr);
  // The service commands the app's own page may call, so that the bridge refuses others unsent.
  std::vector<std::string> granted;
  Caller own;
  own.window_label = wc->label;
  own.origin = app_origin();
  for (const auto& [name, entries] : s->context.permissions.grants)
    if (context::authorize(s->context.permissions, name, own)) granted.push_back(name);
  std::string bridge = bridge_script("linux", machine_arch(), s->secret, granted);
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string signing = print_signing_script(s->print_key);
  script = webkit_user_script_new(signing.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s->web_context, "settings", settings,
                                            "user-content-manager", content, "website-policies", policies,
                                            "is-controlled-by-automation", s->automation ? TRUE : FALSE, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  s->web_view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), s);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), s);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), s);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), s);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return tl::unexpected(ShellError{ShellError::Kind::WindowCreationFailed, "gtk_window_new failed"});
  s->window = window;
  gtk_window_set_title(GTK_WINDOW(window), wc->title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), wc->width, wc->height);
  if (wc->min_size || wc->max_size) {
    GdkGeometry g{};
    int mask = 0;
    if (wc->min_size) {
      g.min_width = wc->min_size->width;
      g.min_height = wc->min_size->height;
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (wc->max_size) {
      g.max_width = wc->max_size->width;
      g.max_height = wc->max_size->height;
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &g, static_cast<GdkWindowHints>(mask));
  }
  if (wc->center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (wc->x && wc->y) gtk_window_move(GTK_WINDOW(window), *wc->x, *wc->y);
  gtk_window_set_resizable(GTK_WINDOW(window), wc->resizable ? TRUE : FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window), wc->decorations ? TRUE : FALSE);
  gtk_window_set_deletable(GTK_WINDOW(window), wc->closable ? TRUE : FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), wc->always_on_top ? TRUE : FALSE);
  gtk_window_set_keep_below(GTK_WINDOW(window), wc->always_on_bottom ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), wc->skip_taskbar ? TRUE : FALSE);
  gtk_window_set_accept_focus(GTK_WINDOW(window), wc->focusable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), wc->focus ? TRUE : FALSE);
  if (GdkPixbuf* icon = icon_pixbuf(s->context.default_window_icon)) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  // Until the page draws (its web process takes a while to start), the window and the view show
  // the violet of the splash's backdrop, the first screen the page draws, rather than a plain
  // dark colour. The page covers it from its first frame on: every start-up screen lays its own
  // backdrop over the whole window, and the editor's page has an opaque background.
  static constexpr GdkRGBA kBackdrop{0x3b / 255.0, 0x16 / 255.0, 0x68 / 255.0, 1.0};
  webkit_web_view_set_background_color(s->web_view, &kBackdrop);
  GtkCssProvider* backdrop = gtk_css_provider_new();
  gtk_css_provider_load_from_data(backdrop, "window { background-color: #3b1668; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(backdrop),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(backdrop);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), s);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), s);

  std::string url = app_origin() + "/" + wc->url;
  webkit_web_view_load_uri(s->web_view, url.c_str());
  if (wc->visible) {
    gtk_widget_show_all(window);
    if (wc->maximized) gtk_window_maximize(GTK_WINDOW(window));
    if (wc->fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  }
  log::debug(kTarget, "Window created", {{"label", wc->label}, {"url", url}, {"automation", s->automation ? "on" : "off"}});
  return std::make_unique<App>(std::move(state));
}

namespace {

// One application per user session: the first launch takes the application's name on the
// session bus; a later launch asks it to raise its window and ends. Without a session bus each
// launch runs alone. A window driven by automation is always its own instance, so test runs
// never hand over to (or raise) another one.
struct Uniqueness {
  GApplication* application = nullptr;
  bool handed_over = false;
  ~Uniqueness() {
    if (application) g_object_unref(application);
  }
};

void claim_uniqueness(Uniqueness& u, const std::string& id) {
  if (!g_application_id_is_valid(id.c_str())) return;
  u.application = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* err = nullptr;
  if (!g_application_register(u.application, nullptr, &err)) {
    log::debug(kTarget, "Running without a single-instance identity", {{"reason", err ? err->message : "?"}});
    if (err) g_error_free(err);
    g_clear_object(&u.application);
    return;
  }
  if (g_application_get_is_remote(u.application)) {
    g_application_activate(u.application);
    u.handed_over = true;
  }
}

void on_activate_raise(GApplication*, gpointer data) {
  GtkWindow* window = static_cast<App*>(data)->window();
  if (!window) return;
  log::info(kTarget, "Another launch asked for the window; raising it");
  gtk_window_present(window);
}

}  // namespace

ShellResult<void> Builder::run(context::AppContext ctx) {
  Uniqueness unique;
  const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
  if (!(automation_ && inspector && *inspector)) claim_uniqueness(unique, ctx.config.identifier);
  if (unique.handed_over) {
    log::info(kTarget, "Pagemint is already running; its window was asked to come forward");
    return {};
  }
  auto app = build(std::move(ctx));
  if (!app) return tl::unexpected(app.error());
  if (unique.application) g_signal_connect(unique.application, "activate", G_CALLBACK(on_activate_raise), app->get());
  (*app)->run();
  return {};
}

}  // namespace pagemint::shell
