/*
 * Implements the application shell: Builder gathers services, an invoke handler, an automation
 * flag and an asset server, then build starts the backend, creates the shared State and opens the
 * window. State holds the context, the Channel that answers the page, and the Window, which is
 * given pointers to both plus scripts produced by the channel. Builder::run adds single-instance
 * handling around build and then runs the event loop. App's methods mostly delegate to the window;
 * run_script spins the event loop until the page's answer arrives or time runs out.
 */
#include "shell/app.hpp"

#include <atomic>
#include <string>
#include <string_view>

#include "shell/channel.hpp"
#include "shell/platform.hpp"
#include "shell/services/services.hpp"
#include "util/log.hpp"

namespace pagemint::shell {

namespace {

constexpr std::string_view kTarget = "pagemint::shell";

// Atomic so it can be set and read from different threads; only mark_automation_active sets it.
std::atomic<bool> g_automation_active{false};

// A text in double quotes with quotes, backslashes and line breaks escaped: the diagnostic form
// of a start-up error names its cause this way.
std::string debug_quoted(std::string_view s) {
  // For the text a"b, a line break, then c, the result is "a\"b\nc" with a literal backslash
  // before n; other control characters pass through as they are.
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
  // Reached only for values outside the four named kinds.
  return "Unknown";
}

}  // namespace

// For example NoWindowConfigured with its detail gives NoWindowConfigured("the configuration lists
// no window").
std::string ShellError::debug() const { return std::string(kind_name(kind)) + "(" + debug_quoted(detail) + ")"; }

std::string_view service_name(Service s) {
  switch (s) {
    case Service::dialog: return "dialog";
    case Service::file_system: return "fs";
    case Service::shell_open: return "shell-open";
    case Service::os_info: return "os";
  }
  // An empty name for any value outside the four services.
  return "";
}

bool automation_active() { return g_automation_active.load(); }
void mark_automation_active() { g_automation_active.store(true); }

void post_to_main(std::function<void()> fn) { backend().post_to_main(std::move(fn)); }

// ---- The application ---------------------------------------------------------------------------

struct App::State {
  // Members are destroyed in reverse order, so the window goes before the channel and the context
  // it was given pointers to.
  context::AppContext context;
  std::unique_ptr<Channel> channel;
  // Declared after the channel, which it holds, so that it goes first.
  std::unique_ptr<Window> window;
};

App::App(std::unique_ptr<State> state) : state_(std::move(state)) {}
App::~App() = default;

const context::AppContext& App::context() const { return state_->context; }
std::size_t App::answered_invokes() const { return state_->channel->answered(); }
Window& App::window() const { return *state_->window; }

void App::run() {
  // A closed window returns at once instead of entering the event loop.
  if (state_->window->closed()) return;
  state_->window->run();
}

void App::quit() { state_->window->quit(); }

bool App::iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return state_->window->iterate_until(done, timeout);
}

bool App::wait_until_loaded(std::chrono::milliseconds timeout) {
  return iterate_until([this] { return state_->window->loaded(); }, timeout);
}

Result<std::string> App::run_script(std::string_view body, std::chrono::milliseconds timeout) {
  if (state_->window->closed()) return fail("Failed to run a script: the window is closed");
  struct Outcome {
    bool done = false;
    Result<std::string> value = fail("Failed to run a script: no answer");
  };
  // Shared with the callback so that an answer arriving after a timeout writes into a live object,
  // not into this frame.
  auto outcome = std::make_shared<Outcome>();
  // The body runs inside an awaited async arrow, so it may use await; undefined is turned into
  // null so that JSON.stringify yields the text "null".
  const std::string wrapped = "const __value = await (async () => {\n" + std::string(body) +
                              "\n})();\nreturn JSON.stringify(__value === undefined ? null : __value);";
  state_->window->call_script(wrapped, [outcome](Result<std::string> value) {
    // A failure keeps the page's message behind a common prefix.
    outcome->value = value ? std::move(value) : fail("Failed to run a script: " + value.error().message);
    outcome->done = true;
  });
  // On timeout the default "no answer" value is never read; a late callback only updates the
  // shared outcome.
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

Builder& Builder::allow_automation(bool allowed) {
  automation_ = allowed;
  return *this;
}

Builder& Builder::asset_server(AssetServer server) {
  assets_ = std::move(server);
  return *this;
}

ShellResult<std::unique_ptr<App>> Builder::build(context::AppContext ctx) {
  Backend& platform = backend();
  // The backend's start error is passed on unchanged, before the configuration is looked at.
  if (auto started = platform.start(); !started) return tl::unexpected(started.error());
  if (ctx.config.windows.empty())
    return tl::unexpected(ShellError{ShellError::Kind::NoWindowConfigured, "the configuration lists no window"});

  auto state = std::make_unique<App::State>();
  state->context = std::move(ctx);
  // The channel must exist before the window, since the setup holds a pointer to it and takes its
  // bridge and signing scripts.
  state->channel = std::make_unique<Channel>(state->context, handler_, assets_);
  // Services are only logged here.
  for (Service sv : services_) log::debug(kTarget, "Service registered", {{"service", std::string(service_name(sv))}});

  const SystemFacts facts = platform.system_facts();
  WindowSetup setup;
  setup.context = &state->context;
  setup.channel = state->channel.get();
  setup.bridge_script = state->channel->bridge(facts.platform, facts.machine);
  setup.print_signing_script = state->channel->print_signing();
  // WebDriver can only attach when automation is allowed before the event loop runs.
  setup.automation = automation_ && platform.driven_by_webdriver();
  auto window = platform.open_window(std::move(setup));
  // On failure the state, channel included, is destroyed with the returned error.
  if (!window) return tl::unexpected(window.error());
  state->window = std::move(*window);
  return std::make_unique<App>(std::move(state));
}

// One application per user session: the first launch takes the application's name in the
// session; a later launch asks it to raise its window and ends. Where the session offers no such
// name each launch runs alone. A window driven by automation is always its own instance, so test
// runs never hand over to (or raise) another one.
ShellResult<void> Builder::run(context::AppContext ctx) {
  std::unique_ptr<InstanceClaim> claim;
  // No claim is made for a WebDriver-driven run with automation allowed, so claim stays null and
  // the run continues alone.
  if (!(automation_ && backend().driven_by_webdriver())) claim = backend().claim_instance(ctx.config.identifier);
  // Another instance took the request, so this launch ends successfully without building a window.
  if (claim && claim->handed_over()) {
    log::info(kTarget, "Pagemint is already running; its window was asked to come forward");
    return {};
  }
  auto app = build(std::move(ctx));
  if (!app) return tl::unexpected(app.error());
  if (claim) {
    // The raise callback presents the running window through the built App's pointer.
    claim->on_raise([running = app->get()] {
      log::info(kTarget, "Another launch asked for the window; raising it");
      running->window().present();
    });
  }
  (*app)->run();
  // Reached once the event loop ends.
  return {};
}

}  // namespace pagemint::shell
