/*
 * Tests the generate_pdf and cancel_pdf_generation commands, with the cancellation token id as the
 * link between them. A StageGate holds a running composition at a chosen progress step, so a
 * second generation or a cancel can land while the first is still registered. Opening the gate
 * lets that composition continue. Log captures check the duplicate-id warning, the event per
 * cancel, the completion event and the progress lines that appear only at debug. Most cases end by
 * checking that the id has left the registry by the time the answer arrives: a later cancel must
 * get the not-found text.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <regex>
#include <stdexcept>

#include "commands/job_hooks.hpp"
#include "support.hpp"
#include "util/log.hpp"

namespace pagemint::commands::testing {
namespace {

// The exact answer a generation gives once its token was cancelled; tests compare it whole, so any
// change to the wording fails them.
const char* kCancelled = "PDF generation was cancelled";

// The exact refusal cancel_pdf_generation gives for an id that is not registered, e.g.
// "Cancellation token 'pdf-early' not found. ..." for "pdf-early".
std::string not_found(std::string_view id) {
  return "Cancellation token '" + std::string(id) +
         "' not found. The operation may have already completed or the token ID is invalid.";
}

// The refusal a second generate_pdf gets while a running one holds the same id.
std::string already_exists(std::string_view id) {
  return "Cancellation token '" + std::string(id) + "' already exists. Please use a unique token ID.";
}

// The one-member object the cancel command reads; "a" yields {"cancellationTokenId":"a"}. The id
// is inserted as it stands.
std::string cancel_args(std::string_view id) { return R"({"cancellationTokenId":")" + std::string(id) + "\"}"; }

Answer cancel(std::string_view id) { return call("cancel_pdf_generation", cancel_args(id)); }

// Keeps the events whose message equals the text exactly, at any level and target, so tests can
// count occurrences.
std::vector<log::CapturedEvent> events_with(const log::Capture& capture, std::string_view message) {
  std::vector<log::CapturedEvent> out;
  for (auto& e : capture.events())
    if (e.message == message) out.push_back(e);
  return out;
}

// Three QR codes, so the QR stage reports 35, 40 and 45 with a check after each code.
std::string three_qr_codes() {
  std::string list;
  for (int i = 0; i < 3; ++i) {
    // A comma only between entries keeps the array valid JSON.
    if (i) list += ",";
    // Places the codes at x = 10, 60 and 110 for i = 0, 1 and 2, each at y 10.
    list += R"({"options":)" + qr_options_json("code" + std::to_string(i), "M") + R"(,"position":{"x":)" +
            std::to_string(10 + 50 * i) + R"(,"y":10}})";
  }
  // A member fragment rather than an object, for design_json to splice into the design.
  return R"("qr_codes":[)" + list + "]";
}

TEST(GeneratePdf, CancelBeforeRegistrationIsNotFoundAndTheLaterCallRunsToItsEnd) {
  // A cancel before any run finds nothing and registers nothing, so the generation that follows
  // runs normally.
  EXPECT_EQ(cancel("pdf-early"), Answer(fail(not_found("pdf-early"))));
  EXPECT_TRUE(is_pdf(call("generate_pdf", pdf_args(design_json(), "pdf-early"))));
  // The answer arrives only after the id left the registry.
  EXPECT_EQ(cancel("pdf-early"), Answer(fail(not_found("pdf-early"))));
}

TEST(GeneratePdf, DuplicateIsRefusedWhileTheFirstRunsOnAndACancelStopsTheFirst) {
  auto capture = log::capture_for_testing("pagemint::commands=info");
  // Holds the first run at progress 15, so it is registered but unfinished while the duplicate
  // call and the cancels are made.
  StageGate gate(15);
  auto first = start("generate_pdf", pdf_args(design_json(), "pdf-dup"));
  // If the run is never held, the later steps would not be testing a live generation, so the test
  // stops here.
  ASSERT_TRUE(gate.wait_held());

  EXPECT_EQ(call("generate_pdf", pdf_args(design_json(), "pdf-dup")), Answer(fail(already_exists("pdf-dup"))));
  auto warnings = capture.events(log::Level::warn, "pagemint::commands");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message,
            "Duplicate cancellation token ID detected - token already exists in cancellation state");
  EXPECT_EQ(warnings[0].field("token_id"), "pdf-dup");

  // The refused call removed nothing: the first is still cancellable, twice, with an event each.
  EXPECT_EQ(cancel("pdf-dup"), Answer("null"));
  EXPECT_EQ(cancel("pdf-dup"), Answer("null"));
  EXPECT_EQ(events_with(capture, "Cancellation requested for token: pdf-dup").size(), 2u);

  gate.open();
  // Once released, the run sees the flag at its next check and answers the cancelled text, with no
  // completion event.
  EXPECT_EQ(wait(first), Answer(fail(kCancelled)));
  EXPECT_TRUE(events_with(capture, "PDF generation completed").empty());
  // The cancelled run's token is removed before its answer, so the id now reads as not found.
  EXPECT_EQ(cancel("pdf-dup"), Answer(fail(not_found("pdf-dup"))));
  // The id is free again.
  EXPECT_TRUE(is_pdf(call("generate_pdf", pdf_args(design_json(), "pdf-dup"))));
}

TEST(GeneratePdf, IdsDifferingInCaseAreDifferentIds) {
  StageGate gate(30);
  auto running = start("generate_pdf", pdf_args(design_json(), "Pdf-Case"));
  ASSERT_TRUE(gate.wait_held());
  // The lower-case id misses "Pdf-Case", and "PDF-CASE" registers and completes while that run is
  // held.
  EXPECT_EQ(cancel("pdf-case"), Answer(fail(not_found("pdf-case"))));
  EXPECT_TRUE(is_pdf(call("generate_pdf", pdf_args(design_json(), "PDF-CASE"))));
  gate.open();
  EXPECT_TRUE(is_pdf(wait(running)));
}

TEST(GeneratePdf, WithoutATokenNothingIsRegistered) {
  StageGate gate(30);
  // A null token means the run registers nothing, so neither an empty id nor the text "null" finds
  // it.
  auto running = start("generate_pdf", R"({"template":)" + design_json() + R"(,"cancellationTokenId":null})");
  ASSERT_TRUE(gate.wait_held());
  EXPECT_EQ(cancel(""), Answer(fail(not_found(""))));
  EXPECT_EQ(cancel("null"), Answer(fail(not_found("null"))));
  gate.open();
  EXPECT_TRUE(is_pdf(wait(running)));
}

// A cancel that lands at different moments of one composition.
struct CancelCase {
  const char* name;
  std::uint8_t held_at;     // the progress step the composition is held at while cancelling
  std::string design;
  std::uint8_t last_report; // no report follows the held one but those up to the next check
};
// Makes gtest print only the case name in test names and failure output.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelWhileComposing : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelWhileComposing, AnswersCancelledAtTheNextCheck) {
  const auto& c = GetParam();
  auto capture = log::capture_for_testing("pagemint::commands=info");
  StageGate gate(c.held_at);
  // The case name doubles as the token id, so each case uses a distinct id.
  auto answer = start("generate_pdf", pdf_args(c.design, c.name));
  ASSERT_TRUE(gate.wait_held());
  EXPECT_EQ(cancel(c.name), Answer("null"));
  gate.open();
  EXPECT_EQ(wait(answer), Answer(fail(kCancelled)));
  // For during_qr_codes, the run is held at 35 and the check after the first code stops it, so 35
  // is the last report rather than 40 or 45.
  EXPECT_EQ(gate.reports().back(), c.last_report);
  EXPECT_TRUE(events_with(capture, "PDF generation completed").empty());
  EXPECT_EQ(cancel(c.name), Answer(fail(not_found(c.name))));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CancelWhileComposing,
    ::testing::Values(
        // During the first of three QR codes: the check after that code stops it.
        CancelCase{"during_qr_codes", 35, design_json(three_qr_codes()), 35},
        // Between the checks before and after the ruled lines, whose offsets fail: the
        // composer's own failure is discarded.
        CancelCase{"failing_composition", 15, design_json(R"("line_start_offset":200,"line_end_offset":100)"), 15},
        // The document is finished; the command's own look at the flag still sees it.
        CancelCase{"after_the_document", 100, design_json(), 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GeneratePdf, FailedCompositionIsAnsweredUnchangedAndLogged) {
  auto capture = log::capture_for_testing("pagemint::commands=info");
  auto answer = call("generate_pdf", pdf_args(design_json(R"("line_start_offset":200,"line_end_offset":100)"), "pdf-f"));
  // The offsets total 200 + 100 = 300mm against 257mm of usable height, so composition fails and
  // its text comes back unchanged.
  EXPECT_EQ(answer, Answer(fail("Line offsets (300mm total) exceed usable page height (257mm)")));
  auto done = events_with(capture, "PDF generation completed");
  // A failed composition still logs one completion event at info, with a non-negative duration_ms.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].level, log::Level::info);
  ASSERT_TRUE(done[0].field("duration_ms"));
  EXPECT_GE(std::stod(*done[0].field("duration_ms")), 0.0);
  EXPECT_EQ(cancel("pdf-f"), Answer(fail(not_found("pdf-f"))));
}

TEST(GeneratePdf, ProgressReachesTheLogOnlyAtDebug) {
  const std::vector<std::string> expected = {
      "PDF generation progress: 5%",  "PDF generation progress: 15%", "PDF generation progress: 30%",
      "PDF generation progress: 45%", "PDF generation progress: 60%", "PDF generation progress: 80%",
      "PDF generation progress: 90%", "PDF generation progress: 100%"};
  {
    // With debug on for the commands target, the eight progress lines arrive in this order.
    auto capture = log::capture_for_testing("pagemint::commands=debug");
    ASSERT_TRUE(is_pdf(call("generate_pdf", pdf_args(design_json()))));
    std::vector<std::string> progress;
    for (auto& e : capture.events(log::Level::debug, "pagemint::commands")) progress.push_back(e.message);
    EXPECT_EQ(progress, expected);
  }
  {
    // With a plain info filter, no debug event is captured, but the completion event still is.
    auto capture = log::capture_for_testing("info");
    ASSERT_TRUE(is_pdf(call("generate_pdf", pdf_args(design_json()))));
    EXPECT_TRUE(capture.events(log::Level::debug).empty());
    EXPECT_EQ(events_with(capture, "PDF generation completed").size(), 1u);
  }
}

TEST(GeneratePdf, ArgumentFailureRegistersAndLogsNothing) {
  auto capture = log::capture_for_testing("trace");
  // line_spacing given as a string fails argument reading, so no job starts. Even with a trace
  // capture, nothing is logged at info or warn and no token is registered.
  auto answer = call("generate_pdf", R"({"template":{"line_spacing":"8"},"cancellationTokenId":"pdf-bad"})");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message,
            "invalid args `template` for command `generate_pdf`: invalid type: string \"8\", expected f64");
  EXPECT_EQ(cancel("pdf-bad"), Answer(fail(not_found("pdf-bad"))));
  EXPECT_TRUE(capture.events(log::Level::info).empty());
  EXPECT_TRUE(capture.events(log::Level::warn).empty());
}

// A job that throws is answered with the command's task-failure text; a generation's token is
// still removed.
struct AbnormalCase {
  const char* name;
  const char* command;
  std::string args;
  // The task name as it appears in the failure text.
  const char* job;
  // Command-specific text that comes before "task" in the failure message.
  const char* prefix;
};
void PrintTo(const AbnormalCase& c, std::ostream* os) { *os << c.name; }

class AbnormalJobEnd : public ::testing::TestWithParam<AbnormalCase> {};

TEST_P(AbnormalJobEnd, AnswersTheTaskFailure) {
  const auto& c = GetParam();
  auto capture = log::capture_for_testing("pagemint::commands=info");
  // Every job start throws. The hooks are cleared before any ASSERT can leave the test, so a
  // failure here cannot leave the hook set for later tests.
  set_job_start_hook([](std::string_view) { throw std::runtime_error("out of scratch space"); });
  auto answer = call(c.command, c.args);
  clear_hooks();
  ASSERT_FALSE(answer);
  // Matches e.g. PDF generation task failed: task generate_pdf_blocking_job (id 7) panicked with
  // message "out of scratch space"; the id varies, hence \d+.
  const std::regex form(std::string(c.prefix) + "task " + c.job +
                        R"( \(id \d+\) panicked with message "out of scratch space")");
  EXPECT_TRUE(std::regex_match(answer.error().message, form)) << answer.error().message;
  EXPECT_TRUE(capture.events(log::Level::info).empty());
  // Only the generate_pdf case registers pdf-thrown; its token is gone even though the job threw.
  EXPECT_EQ(cancel("pdf-thrown"), Answer(fail(not_found("pdf-thrown"))));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AbnormalJobEnd,
    ::testing::Values(AbnormalCase{"generate_pdf", "generate_pdf", pdf_args(design_json(), "pdf-thrown"),
                                 "generate_pdf_blocking_job", "PDF generation task failed: "},
                    AbnormalCase{"generate_qr_code", "generate_qr_code",
                                 R"({"options":)" + qr_options_json("x", "M") + "}",
                                 "generate_qr_code_blocking_job", "QR code generation task failed: "},
                    AbnormalCase{"vectorize_logo", "vectorize_logo",
                                 R"({"logoData":)" + bytes_json(solid_png(4, 4, 255, 0, 0)) + "}",
                                 "vectorize_logo_blocking_job", "Logo vectorization task failed: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pagemint::commands::testing
