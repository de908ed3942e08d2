#include "commands/job_hooks.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace pagemint::commands {
namespace {

struct Hooks {
  std::mutex mutex;
  std::shared_ptr<const testing::JobStartHook> start;
  std::shared_ptr<const testing::PdfProgressHook> progress;
  std::atomic<bool> any{false};
};

Hooks& hooks() {
  static Hooks* h = new Hooks();  // never destroyed: jobs may still run at exit
  return *h;
}

void refresh_any(Hooks& h) { h.any.store(h.start || h.progress, std::memory_order_relaxed); }

// A copy taken under the lock, so a hook can be replaced while another thread runs it.
template <class T>
std::shared_ptr<const T> snapshot(const std::shared_ptr<const T> Hooks::*member) {
  auto& h = hooks();
  if (!h.any.load(std::memory_order_relaxed)) return nullptr;
  std::lock_guard lock(h.mutex);
  return h.*member;
}

}  // namespace

namespace testing {

void set_job_start_hook(JobStartHook hook) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  h.start = hook ? std::make_shared<const JobStartHook>(std::move(hook)) : nullptr;
  refresh_any(h);
}

void set_pdf_progress_hook(PdfProgressHook hook) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  h.progress = hook ? std::make_shared<const PdfProgressHook>(std::move(hook)) : nullptr;
  refresh_any(h);
}

void clear_hooks() {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  h.start.reset();
  h.progress.reset();
  refresh_any(h);
}

}  // namespace testing

namespace detail {

void run_job_start_hook(std::string_view task_name) {
  if (auto hook = snapshot(&Hooks::start)) (*hook)(task_name);
}

void run_pdf_progress_hook(std::uint8_t percent) {
  if (auto hook = snapshot(&Hooks::progress)) (*hook)(percent);
}

}  // namespace detail
}  // namespace pagemint::commands
