#pragma once
// Our desktop webview shell: one GTK window with a WebKitGTK webview, the page served from the
// embedded assets under the app's own scheme, and the invoke channel that carries the page's
// calls to the native side.
//
// What the page sees (injected before any page script runs):
//   window.__DESKHOST__                         { os: { platform: "linux", arch: "x86_64" } }
//   window.__DESKHOST_INTERNALS__.invoke(cmd, args) -> Promise
// `invoke` POSTs the arguments (JSON text; raw bytes for an ArrayBuffer or typed array) to
// pagemint://localhost/__deskhost__/invoke/<command>; the promise resolves with the command's
// JSON value or rejects with its rejection sentence (a string). Byte arrays in the arguments
// travel beside the JSON text (invoke_channel.hpp), and `invoke(cmd, args, { rawBytes: true })`
// takes a value of bytes as a Uint8Array. Every invoke carries the launch's secret, which only
// the script in the app's top frame holds; without it the caller counts as origin "null".
//
// The access check (context::authorize) is made from the request line and headers, before the
// body is read; the body is read on the blocking pool (at most MAX_INVOKE_BODY bytes). Then, on
// the main thread, "plugin:<service>|<command>" goes to the shell services and everything else
// to the installed invoke handler; a name the handler does not take is answered
// "Command <name> not found". The answer may come from any thread, exactly once; it reaches the
// page on the main thread.
//
// Platform-specific code (GTK, WebKitGTK, POSIX) stays in the backend, behind platform.hpp.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "context/app_context.hpp"
#include "context/assets.hpp"
#include "util/invoke.hpp"

namespace pagemint::shell {

// Why the shell could not start. `debug()` is the diagnostic form written after the fatal
// start-up message, e.g. DisplayUnavailable("cannot open display: :99").
struct ShellError {
  enum class Kind { DisplayUnavailable, WebviewUnavailable, WindowCreationFailed, NoWindowConfigured };
  Kind kind = Kind::DisplayUnavailable;
  std::string detail;

  std::string debug() const;
};

template <class T>
using ShellResult = tl::expected<T, ShellError>;

// The shell services, registered in the order `main` gives them.
enum class Service { dialog, file_system, shell_open, os_info };
std::string_view service_name(Service service);  // "dialog", "fs", "shell-open", "os"

// The app's invoke handler: true when it took the call (and will answer through the Reply),
// false when the name is not one of its commands.
using InvokeHandler = std::function<bool(Invoke, Reply)>;

// Serves one request path of the app's scheme (the default serves the embedded asset table).
using AssetServer = std::function<context::AssetResponse(std::string_view request_path)>;

class App;

class Builder {
 public:
  Builder() = default;

  // Registers a shell service (the services themselves live in shell/services).
  Builder& service(Service s);
  // Installs the invoke handler for the app's own commands.
  Builder& invoke_handler(InvokeHandler handler);
  // Lets WebKit's WebDriver drive the window when the process was started by WebKitWebDriver
  // (WEBKIT_INSPECTOR_SERVER set). Only the automation build calls this.
  Builder& allow_automation(bool allowed = true);
  // Replaces the embedded asset table as the source of pages (tests and benchmarks).
  Builder& asset_server(AssetServer server);

  const std::vector<Service>& services() const { return services_; }
  bool automation_allowed() const { return automation_; }

  // Opens the window and returns the running application without entering the event loop.
  ShellResult<std::unique_ptr<App>> build(context::AppContext context);

  // Opens the window and runs the event loop on the calling thread until the window closes.
  ShellResult<void> run(context::AppContext context);

 private:
  std::vector<Service> services_;
  InvokeHandler handler_;
  AssetServer assets_;
  bool automation_ = false;
};

// True once the running shell was built with automation allowed and driven by WebDriver.
bool automation_active();

}  // namespace pagemint::shell
