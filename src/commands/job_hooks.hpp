#pragma once
// Test-only seams into the commands' blocking jobs. Nothing sets them in the application; when
// unset they cost one relaxed atomic load per call.

#include <cstdint>
#include <functional>
#include <string_view>

namespace pagemint::commands::testing {

// Called first in every blocking job of the commands, on the job's thread, with the job's task
// name ("generate_pdf_blocking_job", ...). Throwing from it ends the job abnormally.
using JobStartHook = std::function<void(std::string_view task_name)>;

// Called with every percentage the composer reports during a generate_pdf job, on the composing
// thread, before it is logged. Blocking in it holds the composer between two of its steps.
using PdfProgressHook = std::function<void(std::uint8_t percent)>;

void set_job_start_hook(JobStartHook hook);
void set_pdf_progress_hook(PdfProgressHook hook);
void clear_hooks();

}  // namespace pagemint::commands::testing

namespace pagemint::commands::detail {
void run_job_start_hook(std::string_view task_name);
void run_pdf_progress_hook(std::uint8_t percent);
}  // namespace pagemint::commands::detail
