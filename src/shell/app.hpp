#pragma once
// The running application: the window with the app's page, on whatever backend the program links
// (platform.hpp). `main` only uses Builder::run; tests and benchmarks build an App to drive it.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "context/app_context.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace pagemint::shell {

class Window;  // platform.hpp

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

  const context::AppContext& context() const;
  // The backend's window (a backend's own tests reach its widgets through it).
  Window& window() const;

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

// Runs `fn` on the main thread (from any thread).
void post_to_main(std::function<void()> fn);

// Marks the running shell as driven by WebDriver (automation_active); the backend calls it when
// the session starts.
void mark_automation_active();

}  // namespace pagemint::shell
