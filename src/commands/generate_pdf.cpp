#include "commands/generate_pdf.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include <asio/steady_timer.hpp>
#include <fmt/format.h>

#include "commands/job_hooks.hpp"
#include "commands/router.hpp"
#include "pdf/generator.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"
#include "util/memory.hpp"

namespace pagemint::commands {
namespace {

constexpr std::string_view kTarget = "pagemint::commands";
constexpr const char* kCancelled = "PDF generation was cancelled";

using Clock = std::chrono::steady_clock;

std::string elapsed_ms(Clock::time_point since) {
  return fmt::format("{}", std::chrono::duration<double, std::milli>(Clock::now() - since).count());
}

// A composition frees tens of megabytes at once; they are handed back rather than let every
// export add to the process's size. Not at once: trimming walks the heap under its locks, and
// done while the answer was still on its way to the page it held the delivery up by up to
// 300 ms. One trim follows a burst of exports.
constexpr auto RELEASE_DELAY = std::chrono::milliseconds(750);

void release_memory_soon() {
  static std::atomic<bool> scheduled{false};
  if (scheduled.exchange(true)) return;
  auto timer = std::make_shared<asio::steady_timer>(runtime::worker_executor(), RELEASE_DELAY);
  timer->async_wait([timer](const asio::error_code&) {
    scheduled = false;
    memory::release_free_memory();
  });
}

}  // namespace

void report_pdf_progress(std::uint8_t percent) {
  detail::run_pdf_progress_hook(percent);
  if (!log::enabled(log::Level::debug, kTarget)) return;
  log::debug(kTarget, fmt::format("PDF generation progress: {}%", percent));
}

Result<std::vector<std::uint8_t>> generate_pdf_blocking_job(records::TemplateData design, CancelFlag flag) {
  detail::run_job_start_hook("generate_pdf_blocking_job");
  CancelCheck check = flag ? is_cancelled(std::move(flag)) : never_cancelled();
  return pdf::generate_pdf_document(design, std::move(check), report_pdf_progress, &runtime::detail::blocking_pool());
}

void run_generate_pdf(records::TemplateData design, std::optional<std::string> token_id, Reply reply,
                      AnswerForm form) {
  const auto started = Clock::now();

  CancelFlag flag;
  if (token_id) {
    auto registered = register_token(*token_id);
    // Refused: the other call's entry stays, and no guard exists that could remove it.
    if (!registered) return reply(fail(registered.error().message));
    flag = std::move(*registered);
  }
  CancellationGuard guard = flag ? CancellationGuard(std::move(*token_id)) : CancellationGuard();

  // The bytes are written out as JSON text on the blocking thread too: a large document would
  // otherwise hold a worker for as long as the serialising takes.
  runtime::spawn_blocking(
      "generate_pdf_blocking_job",
      [design = std::move(design), flag, form]() mutable -> Result<std::string> {
        auto pdf = generate_pdf_blocking_job(std::move(design), std::move(flag));
        if (!pdf) return fail(std::move(pdf.error().message));
        return form == AnswerForm::raw_bytes ? raw_bytes_answer(*pdf) : answer_bytes(*pdf);
      },
      [flag, guard = std::move(guard), reply = std::move(reply),
       started](runtime::Join<Result<std::string>> joined) mutable {
        Answer answer;
        if (!joined) {
          answer = fail("PDF generation task failed: " + joined.error().description);
        } else if (flag && flag->load(std::memory_order_relaxed)) {
          // Whatever the job returned: a cancel that came after the last check still counts.
          answer = fail(kCancelled);
        } else {
          log::info(kTarget, "PDF generation completed", {{"duration_ms", elapsed_ms(started)}});
          answer = std::move(*joined);
        }
        guard.release();  // the id is free again before the page sees the answer
        reply(std::move(answer));
        release_memory_soon();
      });
}

}  // namespace pagemint::commands
