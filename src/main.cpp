// Pagemint's entry: logger, shell with its four services, the invoke handler, the application
// context (built on a thread of its own), then the shell's event loop on this thread.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "commands/router.hpp"
#include "context/app_context.hpp"
#include "runtime/runtime.hpp"
#include "shell/platform.hpp"
#include "shell/shell.hpp"
#include "util/log.hpp"
#include "util/memory.hpp"

namespace {

constexpr int kFatalExit = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;  // 8 MiB

constexpr const char* kStartFailure =
    "Failed to start Deskhost application. This is a critical startup error that may be caused by: missing "
    "system dependencies, corrupted installation, or incompatible system configuration. Please check system "
    "requirements and try reinstalling the application.";

[[noreturn]] void fatal(const std::string& message) {
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(kFatalExit);
}

// Builds the application context on a thread with an 8 MiB stack and waits for it.
pagemint::context::AppContext create_context() {
  std::optional<pagemint::context::AppContext> context;
  const bool ran = pagemint::shell::backend().run_with_stack("app-context", kContextStack, [&context] {
    try {
      if (auto built = pagemint::context::build_app_context()) context = std::move(*built);
    } catch (...) {
      // A failure here is a broken invariant of the build; it is reported below.
    }
  });
  if (!ran) fatal("unable to create thread with 8MiB stack");
  if (!context) {
    std::fputs("the generated Deskhost `Context` panicked during creation\n", stderr);
    std::fflush(stderr);
    std::_Exit(kFatalExit);
  }
  return std::move(*context);
}

}  // namespace

int main() {
  using namespace pagemint;

  // Before any thread exists: the allocator's arenas are fixed at first use.
  memory::bound_heap_growth();
  // The window system's and the webview's environment; the start-up sound's media registry is
  // made beside the window's start-up, not after it.
  shell::backend().prepare_process();

  // 1. Logging: the one subscriber, then the platform's records into it.
  log::install_from_env();
  shell::backend().route_platform_logs();

  // 2-3. The shell builder and its services, in this order.
  shell::Builder builder;
  builder.service(shell::Service::dialog)
      .service(shell::Service::file_system)
      .service(shell::Service::shell_open)
      .service(shell::Service::os_info);
#ifdef PAGEMINT_AUTOMATION
  // Test builds only: WebKitWebDriver may drive the window.
  builder.allow_automation();
#endif

  // 4. The router.
  builder.invoke_handler(commands::invoke_handler);

  // 5. The context, on its own thread.
  context::AppContext app_context = create_context();

  // The threads that serve the page's files are up before the page asks for its first one.
  runtime::start();

  // 6-7. The event loop, until the window closes.
  auto ran = builder.run(std::move(app_context));
  if (!ran) fatal(std::string(kStartFailure) + ": " + ran.error().debug());
  // The window is gone; the process ends now. Jobs still running are not waited for and their
  // results are dropped: joining them (or destroying what they use) would keep a closed
  // window's process alive for as long as a large export takes.
  // What closed the window is still in the display connection's buffer: send it, so the window
  // leaves the screen now rather than when the process is gone.
  shell::backend().flush_display();
  runtime::shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}
