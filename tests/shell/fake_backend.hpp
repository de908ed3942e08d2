#pragma once
// The backend the core's tests link instead of the real one: no window system, no webview. What
// the core posts to the main thread waits here until a test runs it.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/platform.hpp"

namespace pagemint::shell::testing {

class FakeBackend final : public Backend {
 public:
  void prepare_process() override {}
  void route_platform_logs() override {}
  bool run_with_stack(const char*, std::size_t, std::function<void()> fn) override;
  void flush_display() override {}
  ShellResult<void> start() override;
  ShellResult<std::unique_ptr<Window>> open_window(WindowSetup setup) override;
  bool driven_by_webdriver() override { return driven; }
  std::unique_ptr<InstanceClaim> claim_instance(const std::string& identifier) override;
  void post_to_main(std::function<void()> fn) override;
  std::string random_bytes(std::size_t n) override;
  SystemFacts system_facts() override { return {"linux", "unix", "x86_64", "6.1.0", ""}; }
  std::filesystem::path user_folder(UserFolder folder) override;
  std::optional<std::string> file_uri(const std::filesystem::path& path) override;
  Result<void> open_with(OpenWith with, const std::string& target) override;
  void run_dialog(const context::Permissions&, std::string_view, services::Args, Reply reply) override;

  // Runs what was posted to the main thread, also what that posts in turn, until nothing waits
  // or `limit` ran; how many ran.
  std::size_t run_posted(std::size_t limit = 1000);
  std::size_t posted() const;
  // What shell open handed over, in order.
  std::vector<std::pair<OpenWith, std::string>> opened;
  // What the last window was opened with, and how many were.
  WindowSetup last_setup;
  int windows_opened = 0;
  int windows_raised = 0;
  // WebDriver started the process; another instance already runs (a claim then hands over).
  bool driven = false;
  bool running_elsewhere = false;
  std::vector<std::string> claims;
  // What the last claim calls when a later launch asks for the window.
  std::function<void()> raise;
  // Runs inside the window's event loop, which otherwise returns at once.
  std::function<void()> during_run;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

FakeBackend& fake_backend();

}  // namespace pagemint::shell::testing
