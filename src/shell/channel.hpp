#pragma once
// The shell's side of the page's requests, on any platform: who sent a request (the caller
// check), the invoke and keep requests and the asset requests of the app's scheme, each answered
// exactly once, the print and large-answer messages, and the navigation policy. The backend hands
// each request over as a SchemeRequest and does what the channel decides.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/app_context.hpp"
#include "shell/print.hpp"
#include "shell/shell.hpp"
#include "util/invoke.hpp"
#include "util/result.hpp"

namespace pagemint::shell {

// A request body, read once, off the main thread.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads up to `size` bytes into `into`, blocking; 0 at the end. The failure is the cause only.
  virtual Result<std::size_t> read(char* into, std::size_t size) = 0;
};

// One request of the app's scheme as the backend received it.
class SchemeRequest {
 public:
  virtual ~SchemeRequest() = default;
  virtual std::string path() const = 0;    // "/" when the request names none
  virtual std::string method() const = 0;  // empty when unknown
  virtual std::string uri() const = 0;     // the request's own address
  // A request header's value; nothing when it is absent.
  virtual std::optional<std::string> find_header(std::string_view name) const = 0;
  // The same, empty when it is absent.
  std::string header(std::string_view name) const { return find_header(name).value_or(std::string()); }
  // Content-Length as the request gives it; 0 when it gives none.
  virtual std::size_t content_length() const = 0;
  // The address of the page in the app's own webview, when that webview sent the request
  // (empty when the page has none); nothing when another one did.
  virtual std::optional<std::string> sender_page() const = 0;
  // The body, to be read off the main thread; nothing when there is none.
  virtual std::unique_ptr<BodyReader> take_body() = 0;
  // Answers with `body` less its first `skip` bytes, and no-store. Main thread, once.
  virtual void finish(int status, std::string_view content_type, std::string body, std::size_t skip) = 0;
};

// One pending answer to one request. Finished exactly once, on the main thread; when every copy
// of the reply is gone unanswered, the page still gets a rejection.
class PendingAnswer {
 public:
  PendingAnswer(std::shared_ptr<SchemeRequest> request, std::string command,
                std::shared_ptr<std::atomic<std::size_t>> counter);
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer();
  void answer(Answer a);
  // A Reply that answers through the shared answer.
  static Reply reply_of(std::shared_ptr<PendingAnswer> pending);

 private:
  std::shared_ptr<SchemeRequest> request_;
  std::string command_;
  std::shared_ptr<std::atomic<std::size_t>> counter_;
  // The page load the request came from: its answer is held for that page only.
  const std::uint64_t load_;
  std::atomic<bool> answered_{false};
};

// What becomes of a navigation the page starts.
enum class NavigationStep { allow, refuse, open_in_browser };

class Channel {
 public:
  // `context` outlives the channel. The launch's secret and print key are made here.
  Channel(const context::AppContext& context, InvokeHandler handler, AssetServer assets);

  // Who sent an invoke. Only the bridge of the app's top frame holds the launch secret, so a
  // request without it (a sandboxed or foreign frame, a worker, a page's own fetch) is given the
  // origin "null" and refused by the access check. WebKit sends no Origin on the app's own
  // requests; one that is sent, even empty, must be an admitted page's ("null" never is).
  Caller caller_of(const SchemeRequest& request) const;

  // Takes one request of the app's scheme: an invoke, a hand-over of bytes to keep, or an asset.
  // Main thread.
  void on_request(std::shared_ptr<SchemeRequest> request);
  // The embedded asset table serves the pages (no other asset server was given).
  bool serves_embedded_assets() const { return !assets_; }

  // The document of a print message ({key, document} as the print signing script sends it) when
  // the key is the launch's and the page is the app's own; nothing (and a warning) otherwise.
  std::optional<std::string> print_document(PrintMessage message, std::string_view page) const;
  // The next part of the held answer `ticket` as the bridge reads it back: "<at> <last> <data>";
  // nothing when it is not held. For any thread.
  static std::optional<std::string> parcel_reply(std::string_view ticket);
  // A new document was committed: what the page before it handed over or left waiting is dropped.
  static void page_committed();

  // The navigation policy: `navigation` is false for a request to open a new window,
  // `link_click` when the user clicked a link. Logs what it refuses.
  NavigationStep navigation(std::string_view uri, bool navigation, bool link_click) const;

  // The scripts for the app's top frame: the bridge with the launch's values, and the print
  // signature with the print key.
  std::string bridge(const std::string& platform, const std::string& machine) const;
  std::string print_signing() const;

  std::size_t answered() const { return answered_->load(); }

 private:
  void on_invoke(std::shared_ptr<SchemeRequest> request, const std::string& path);
  void on_keep(std::shared_ptr<SchemeRequest> request);
  void on_asset(std::shared_ptr<SchemeRequest> request, std::string path);

  const context::AppContext& context_;
  InvokeHandler handler_;
  AssetServer assets_;
  std::string secret_;
  std::string print_key_;
  std::shared_ptr<std::atomic<std::size_t>> answered_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// Equal texts, compared in time that does not depend on where they differ; never for empty ones.
bool same_secret(std::string_view a, std::string_view b);

// The body's size as the request tells it: Content-Length, which WebKit leaves out, or the size
// the bridge announces for a binary body; 0 when neither says. Only a hint for reading.
std::size_t announced_length(const SchemeRequest& request);

}  // namespace pagemint::shell
