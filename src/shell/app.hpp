#pragma once
// The running application: the GTK window and its WebKitGTK webview (the Linux backend of the
// shell). `main` only uses Builder::run; tests and benchmarks build an App to drive it.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "context/app_context.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace pagemint::shell {

class App {
 public:
  struct State;
  explicit App(std::unique_ptr<State> state);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // Runs the event loop until the window closes (or quit()).
  void run();
  void quit();

  GtkWindow* window() const;
  WebKitWebView* web_view() const;
  const context::AppContext& context() const;

  // --- For tests and benchmarks (they drive the event loop themselves) ---

  // Runs the event loop until `done` answers true or the time is up; true when done.
  bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Waits until the page has finished loading.
  bool wait_until_loaded(std::chrono::milliseconds timeout);
  // Runs `body` as the body of an async function in the page and waits for its value; the
  // result is the value as JSON text ("null" for undefined). A thrown error or rejection, or the
  // time running out, is the failure.
  Result<std::string> run_script(std::string_view body, std::chrono::milliseconds timeout);
  // Number of invoke requests answered so far.
  std::size_t answered_invokes() const;

 private:
  std::unique_ptr<State> state_;
};

// Runs `fn` on the main thread (from any thread), in the default main context.
void post_to_main(std::function<void()> fn);

// On a machine without a GPU render node (GL then runs in software), asks the webview for its
// shared-memory renderer instead of the DMA-BUF one, and to paint with the CPU rather than
// through GL, unless the user chose otherwise: the DMA-BUF path then costs about a second before
// the first frame, and painting through software GL costs the splash a few tenths of a second
// more than painting on the CPU (the composited layers, blurs included, look the same). The
// toolkit's own GL is then switched off too. Call before any thread exists; it sets environment
// variables.
void choose_webview_renderer();

// Whether no session bus can be reached: no address is given, there is no bus socket in the
// runtime folder, and nothing on the search path could start one (`dbus-launch`). The library
// would otherwise try to start one at every connection (four times during start-up, each a fork
// of this process and a walk of the search path) and fail each time.
bool session_bus_unreachable(const char* address, const char* runtime_dir, const char* search_path);

// Where no session bus can be reached, says so to the library and the web processes up front, so
// that they stop trying. Call before any thread exists; it sets an environment variable.
void skip_unreachable_session_bus();

// Brings the media framework's plugin registry up to date in a process of its own. In a fresh
// home the registry is missing, and the web process, which plays the start-up sound, would build
// it at the sound's first use: about a second in which the page's thread waits and no frame is
// drawn. Built beside the window's and the web process's own start-up, it is ready when the page
// asks. Returns at once; does nothing where the webview is built without the framework. Call
// before any thread exists (it forks).
void warm_media_registry();

}  // namespace pagemint::shell
