// The app's scheme and the bridge's message handler on WebKitGTK: each request handed to the
// channel as a SchemeRequest, and the large embedded files streamed while they decompress.

#include <algorithm>
#include <utility>
#include <vector>

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include "platform/descriptors.hpp"
#include "runtime/runtime.hpp"
#include "shell/asset_stream.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/invoke_channel.hpp"
#include "util/log.hpp"

namespace pagemint::shell::gtk {

namespace {

constexpr std::string_view kTarget = "pagemint::shell";

class StreamReader final : public BodyReader {
 public:
  explicit StreamReader(GInputStream* stream) : stream_(stream) {}
  ~StreamReader() override { g_object_unref(stream_); }
  Result<std::size_t> read(char* into, std::size_t size) override {
    GError* err = nullptr;
    const gssize n = g_input_stream_read(stream_, into, size, nullptr, &err);
    if (n >= 0) return static_cast<std::size_t>(n);
    std::string why = err ? err->message : "the body could not be read";
    if (err) g_error_free(err);
    return fail(why);
  }

 private:
  GInputStream* stream_;
};

// Answers `req` with the `length` bytes that `stream` will give (on the main thread).
void respond(WebKitURISchemeRequest* req, int status, std::string_view content_type, GInputStream* stream,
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

class WebKitRequest final : public SchemeRequest {
 public:
  WebKitRequest(WebKitURISchemeRequest* request, WebKitWebView* app_view)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), app_view_(app_view) {}
  ~WebKitRequest() override { g_object_unref(request_); }

  std::string path() const override {
    const char* p = webkit_uri_scheme_request_get_path(request_);
    return p ? p : "/";
  }
  std::string method() const override {
    const char* m = webkit_uri_scheme_request_get_http_method(request_);
    return m ? m : "";
  }
  std::string uri() const override {
    const char* u = webkit_uri_scheme_request_get_uri(request_);
    return u ? u : "";
  }
  std::optional<std::string> find_header(std::string_view name) const override {
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request_);
    const char* v = h ? soup_message_headers_get_one(h, std::string(name).c_str()) : nullptr;
    if (!v) return std::nullopt;
    return v;
  }
  std::size_t content_length() const override {
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request_);
    const goffset length = h ? soup_message_headers_get_content_length(h) : 0;
    return length > 0 ? static_cast<std::size_t>(length) : 0;
  }
  std::optional<std::string> sender_page() const override {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request_);
    if (!view || view != app_view_) return std::nullopt;
    const char* page = webkit_web_view_get_uri(view);
    return page ? page : "";
  }
  std::unique_ptr<BodyReader> take_body() override {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request_);
    if (!body) return nullptr;
    return std::make_unique<StreamReader>(body);
  }
  // Hands `body` (less its first `skip` bytes) to WebKit without copying it.
  void finish(int status, std::string_view content_type, std::string body, std::size_t skip) override {
    auto* owned = new std::string(std::move(body));
    skip = std::min(skip, owned->size());
    GBytes* bytes = g_bytes_new_with_free_func(owned->data() + skip, owned->size() - skip,
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    respond(request_, status, content_type, stream, g_bytes_get_size(bytes));
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

 private:
  WebKitURISchemeRequest* request_;
  WebKitWebView* app_view_;
};

// A large embedded file named exactly by `path` is answered at once with the read end of a
// socket that a serving thread fills as it decompresses; false (nothing answered) for any other
// request, which takes the ordinary way. A request for one range of it gets that part (206), so
// the page can take a long sound a few seconds at a time instead of all of it at start.
bool serve_streamed(const context::AppContext& context, WebKitURISchemeRequest* req, std::string_view path) {
  if (path.find_first_of("?#%") != std::string_view::npos) return false;
  const context::AssetEntry* entry = context.assets.find(path);
  if (!entry || entry->raw_size < STREAMED_ASSET_MIN) return false;
  const std::size_t raw_size = entry->raw_size;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
  const char* range = h ? soup_message_headers_get_one(h, "Range") : nullptr;
  const RangeAsk ask = parse_range(range ? range : "", raw_size);
  const std::string total = std::to_string(raw_size);
  if (ask.unsatisfiable) {
    GInputStream* empty = g_memory_input_stream_new();
    respond(req, 416, context::content_type_for(path), empty, 0, {{"Content-Range", "bytes */" + total}});
    g_object_unref(empty);
    return true;
  }
  const auto ends = platform::socket_pair();
  if (!ends) return false;
  GInputStream* stream = g_unix_input_stream_new((*ends)[0], TRUE);
  const std::size_t length = ask.range ? ask.range->last - ask.range->first + 1 : raw_size;
  if (ask.range) {
    respond(req, 206, context::content_type_for(path), stream, length,
            {{"Accept-Ranges", "bytes"},
             {"Content-Range",
              "bytes " + std::to_string(ask.range->first) + "-" + std::to_string(ask.range->last) + "/" + total}});
  } else {
    respond(req, 200, context::content_type_for(path), stream, length, {{"Accept-Ranges", "bytes"}});
  }
  g_object_unref(stream);
  log::debug(kTarget, "Asset served", {{"path", std::string(path)}, {"bytes", std::to_string(length)},
                                       {"streamed", "yes"}, {"from", std::to_string(ask.range ? ask.range->first : 0)}});
  const std::string_view packed = context.assets.stream(*entry);
  const int writer = (*ends)[1];
  runtime::spawn_serving(
      "stream_asset",
      [packed, raw_size, writer, part = ask.range, key = std::string(path)] {
        // A reader that stops early (a page that went away) is no fault of the file.
        if (!write_expansion(packed, raw_size, writer, part))
          log::debug(kTarget, "Asset stream ended early", {{"path", key}});
        platform::close_descriptor(writer);
        return true;
      },
      [](runtime::Join<bool>) {});
  return true;
}

}  // namespace

void on_scheme_request(Channel& channel, const context::AppContext& context, WebKitURISchemeRequest* request,
                       WebKitWebView* app_view) {
  const char* p = webkit_uri_scheme_request_get_path(request);
  const std::string path = p ? p : "/";
  const bool asset = !path.starts_with(INVOKE_PATH) && path != KEEP_PATH;
  if (asset && channel.serves_embedded_assets() && serve_streamed(context, request, path)) return;
  channel.on_request(std::make_shared<WebKitRequest>(request, app_view));
}

// The part is cut and encoded on a serving thread; only making the reply's text is left to the
// main thread.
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
      "take_parcel", [ticket = std::move(ticket)] { return Channel::parcel_reply(ticket); },
      [held, context](runtime::Join<std::optional<std::string>> joined) {
        auto part = std::make_shared<std::optional<std::string>>(joined ? std::move(*joined) : std::nullopt);
        post_to_main([held, context, part] {
          if (!*part) {
            webkit_script_message_reply_return_error_message(held, "No such answer");
          } else {
            auto* text = new std::string(std::move(**part));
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

}  // namespace pagemint::shell::gtk
