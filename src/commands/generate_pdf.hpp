#pragma once
// The generate_pdf command: registers the call's cancellation token, composes the design on the
// blocking pool, looks at the cancel flag once more and answers the document's bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/cancellation.hpp"
#include "commands/commands.hpp"
#include "records/records.hpp"
#include "util/invoke.hpp"
#include "util/result.hpp"

namespace pagemint::commands {

// The composer's progress reporter: writes "PDF generation progress: <percent>%" at DEBUG under
// pagemint::commands when the log filter lets it through. Never fails.
void report_pdf_progress(std::uint8_t percent);

// Composes `design` (moved in) with a cancel check on `flag` (never cancelled without one) and
// report_pdf_progress. Runs on a blocking-pool thread. Gives the PDF bytes or the composer's
// sentence, "PDF generation was cancelled" included.
Result<std::vector<std::uint8_t>> generate_pdf_blocking_job(records::TemplateData design, CancelFlag flag);

// The command's task, on a worker, after its arguments were read. Answers through `reply` once:
//   "Cancellation token '<id>' already exists. Please use a unique token ID."  (nothing else runs)
//   "PDF generation task failed: <runtime's description>"                     (the job threw)
//   "PDF generation was cancelled"                       (the flag was set when the job returned)
//   the composer's sentence, or the bytes as a JSON array (INFO "PDF generation completed")
// The token is removed from the registry before the answer is handed over. The worker is never
// held while the job runs.
void run_generate_pdf(records::TemplateData design, std::optional<std::string> token_id, Reply reply,
                      AnswerForm form = AnswerForm::json);

}  // namespace pagemint::commands
