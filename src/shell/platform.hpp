#pragma once
// The platform seam: everything the portable shell asks of the system it runs on. One backend
// implements it (src/shell/gtk/: GTK and WebKitGTK on POSIX); a port to another system gives
// another, and nothing else changes. The core's own tests link a fake instead.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/app_context.hpp"
#include "shell/services/args.hpp"
#include "shell/shell.hpp"
#include "util/invoke.hpp"
#include "util/result.hpp"

namespace pagemint::shell {

class Channel;  // channel.hpp

// The window and its webview, as the backend opened them. Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  // Runs the event loop until the window closes or quit() is called.
  virtual void run() = 0;
  virtual void quit() = 0;
  virtual bool closed() const = 0;
  // The page has finished loading.
  virtual bool loaded() const = 0;
  // Brings the window forward (another launch asked for it).
  virtual void present() = 0;
  // Runs the event loop until `done` answers true or the time is up; true when done.
  virtual bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;
  // Calls `function_body` as the body of an async function in the page; `done` gets the value it
  // returns as text, or the failure. Returns at once.
  virtual void call_script(std::string_view function_body, std::function<void(Result<std::string>)> done) = 0;
};

// What the backend needs to open the window. The channel outlives the window.
struct WindowSetup {
  const context::AppContext* context = nullptr;
  Channel* channel = nullptr;
  // Injected, in this order, into the app's top frame before any page script.
  std::string bridge_script;
  std::string print_signing_script;
  bool automation = false;
};

// A launch's claim to be the one instance of the application in the user's session.
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
  // Another instance runs and was asked to bring its window forward: this launch ends.
  virtual bool handed_over() const = 0;
  // Called on the main thread when a later launch asks for the window.
  virtual void on_raise(std::function<void()> raise) = 0;
};

// The facts `__DESKHOST__` and the os service give about the system.
struct SystemFacts {
  std::string platform;        // "linux"
  std::string family;          // "unix"
  std::string machine;         // as the system names it: "x86_64", "amd64", "arm64", ...
  std::string kernel_release;  // "unknown" when not known
  std::string exe_extension;   // "" on POSIX
};

// The user's folders the path service names.
enum class UserFolder { cache, config, data, home, temp, desktop, documents, downloads, pictures };

// Where a shell-open target goes: an https address to the default browser, a PDF file to the
// default PDF viewer.
enum class OpenWith { browser, pdf_viewer };

class Backend {
 public:
  virtual ~Backend() = default;

  // --- The process (main calls these, in this order) ---
  // Before any thread exists: settles the environment the window system and webview read.
  virtual void prepare_process() = 0;
  // Right after the logger: the platform's own log records go to our subscriber.
  virtual void route_platform_logs() = 0;
  // Runs `fn` on a thread of its own, named `name`, with a stack of `stack_bytes` and waits for
  // it; false when no such thread could be made.
  virtual bool run_with_stack(const char* name, std::size_t stack_bytes, std::function<void()> fn) = 0;
  // The window is gone: what closed it still waiting in the display connection is sent now.
  virtual void flush_display() = 0;

  // --- The window ---
  // Connects to the display and checks that the webview can run.
  virtual ShellResult<void> start() = 0;
  virtual ShellResult<std::unique_ptr<Window>> open_window(WindowSetup setup) = 0;
  // Whether WebDriver started this process (it then drives the window, when allowed).
  virtual bool driven_by_webdriver() = 0;
  // Takes the application's name in the session; nothing where the session offers no such name.
  virtual std::unique_ptr<InstanceClaim> claim_instance(const std::string& identifier) = 0;
  // Runs `fn` on the main thread, from any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // --- The system ---
  // `n` bytes from the system's random source; empty when there is none.
  virtual std::string random_bytes(std::size_t n) = 0;
  virtual SystemFacts system_facts() = 0;
  virtual std::filesystem::path user_folder(UserFolder folder) = 0;
  // A file:// address of the absolute path `path`; nothing for a relative one.
  virtual std::optional<std::string> file_uri(const std::filesystem::path& path) = 0;
  // Hands `target` to the system's application for it; the failure is the cause only
  // ("no default browser is set").
  virtual Result<void> open_with(OpenWith with, const std::string& target) = 0;
  // The dialog service's commands (services.hpp): on the main thread, answered through `reply`.
  virtual void run_dialog(const context::Permissions& permissions, std::string_view command, services::Args args,
                          Reply reply) = 0;
};

// The backend linked into this program.
Backend& backend();

// Runs `fn` on the main thread (from any thread).
void post_to_main(std::function<void()> fn);

}  // namespace pagemint::shell
