/*
 * Stands in for the platform backend in the core's tests. backend() hands out one process-wide
 * FakeBackend, whose calls record what they were given in public fields for a test to check. Its
 * windows never show, and their pages count as loaded. Work posted to the main thread waits in a
 * queue under a mutex and runs only when a test calls run_posted, or while a fake window's
 * iterate_until waits. A claim hands over exactly when running_elsewhere was set before
 * claim_instance, and the raise callback it is given lands in the fake's raise field.
 */
#include "shell/fake_backend.hpp"

#include <random>
#include <thread>

namespace pagemint::shell {

// Every caller gets the same instance, so fields a test sets on fake_backend() steer the code
// under test.
Backend& backend() { return testing::fake_backend(); }

namespace testing {

namespace {

// A window that is never shown: its page counts as loaded at once.
class FakeWindow final : public Window {
 public:
  void run() override {
    // during_run is how a test acts inside the event loop; left empty, run returns at once.
    if (fake_backend().during_run) fake_backend().during_run();
  }
  void quit() override { closed_ = true; }
  bool closed() const override { return closed_; }
  bool loaded() const override { return true; }
  void present() override { ++fake_backend().windows_raised; }
  // Runs one posted task per turn so `done` is checked after each, and sleeps 1 ms when nothing
  // waits. It returns done() once more at the end, so a condition met exactly at the deadline
  // still counts.
  bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < until) {
      if (fake_backend().run_posted(1) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  void call_script(std::string_view, std::function<void(Result<std::string>)> done) override {
    // Every script call fails with "no page", before call_script returns.
    done(fail(std::string("no page")));
  }

 private:
  bool closed_ = false;
};

}  // namespace

FakeBackend& fake_backend() {
  static FakeBackend instance;
  return instance;
}

bool FakeBackend::run_with_stack(const char*, std::size_t, std::function<void()> fn) {
  // Ignores the requested name and stack size, runs fn on a fresh thread and blocks until it
  // finishes; always reports success.
  std::thread(std::move(fn)).join();
  return true;
}

ShellResult<void> FakeBackend::start() { return {}; }

ShellResult<std::unique_ptr<Window>> FakeBackend::open_window(WindowSetup setup) {
  // Only the most recent setup is kept; windows_opened counts every window.
  last_setup = std::move(setup);
  ++windows_opened;
  return std::unique_ptr<Window>(std::make_unique<FakeWindow>());
}

std::unique_ptr<InstanceClaim> FakeBackend::claim_instance(const std::string& identifier) {
  claims.push_back(identifier);
  class Claim final : public InstanceClaim {
   public:
    explicit Claim(bool elsewhere) : elsewhere_(elsewhere) {}
    bool handed_over() const override { return elsewhere_; }
    // Each claim's callback overwrites raise, so only the latest one stays reachable.
    void on_raise(std::function<void()> raise) override { fake_backend().raise = std::move(raise); }

   private:
    bool elsewhere_;
  };
  // running_elsewhere is read when the claim is made; changing it later leaves existing claims as
  // they are.
  return std::make_unique<Claim>(running_elsewhere);
}

void FakeBackend::post_to_main(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(fn));
}

std::size_t FakeBackend::run_posted(std::size_t limit) {
  std::size_t ran = 0;
  while (ran < limit) {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) break;
      next = std::move(posted_.front());
      posted_.pop_front();
    }
    // The task runs after the lock is released, so it may post more work without deadlocking; that
    // work runs in this same call while `ran` is under the limit.
    next();
    ++ran;
  }
  return ran;
}

std::size_t FakeBackend::posted() const {
  std::lock_guard lock(mutex_);
  return posted_.size();
}

std::string FakeBackend::random_bytes(std::size_t n) {
  // The shared device is reached only under this lock, so calls from several threads take turns.
  static std::mutex m;
  static std::random_device device;
  std::lock_guard lock(m);
  std::string out(n, '\0');
  // One device call per byte, keeping its low 8 bits; n = 0 gives an empty string.
  for (char& c : out) c = static_cast<char>(device() & 255);
  return out;
}

std::filesystem::path FakeBackend::user_folder(UserFolder folder) {
  // Each folder kind gets its own subdirectory, named by its enum value as an integer; nothing is
  // created on disk here.
  return std::filesystem::temp_directory_path() / "pagemint-fake-home" / std::to_string(static_cast<int>(folder));
}

std::optional<std::string> FakeBackend::file_uri(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  return "file://" + path.string();
}

Result<void> FakeBackend::open_with(OpenWith with, const std::string& target) {
  // Records the request in order and always succeeds; nothing is launched.
  opened.emplace_back(with, target);
  return {};
}

void FakeBackend::run_dialog(const context::Permissions&, std::string_view, services::Args, Reply reply) {
  // Every dialog answers the JSON text null before run_dialog returns.
  reply(std::string("null"));
}

}  // namespace testing
}  // namespace pagemint::shell
