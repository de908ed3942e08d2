#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <cstdio>

#include <gtest/gtest.h>

#include "context/assets.hpp"
#include "json/value.hpp"
#include "qr/generator.hpp"
#include "records/decode.hpp"
#include "runtime/runtime.hpp"
#include "support.hpp"

namespace pagemint::commands::testing {
namespace {

// Three generations and twenty previews at once, on two worker threads. The generations are
// held inside their compositions while the previews run: a command that held its worker while
// its job ran would leave no worker for the previews, and they would never answer.
TEST(Concurrency, ThreePdfsAndTwentyQrCodesOnTwoWorkers) {
  TwoFreeWorkers two_workers;
  StageGate gate(30, 3);

  std::vector<std::future<Answer>> pdfs;
  for (int i = 0; i < 3; ++i) {
    pdfs.push_back(start("generate_pdf", pdf_args(design_json(), "pdf-many-" + std::to_string(i))));
  }
  ASSERT_TRUE(gate.wait_held(3));

  std::vector<std::string> options;
  std::vector<std::future<Answer>> previews;
  for (int i = 0; i < 20; ++i) {
    options.push_back(qr_options_json("preview/" + std::to_string(i), i % 2 ? "H" : "L"));
    previews.push_back(start("generate_qr_code", R"({"options":)" + options.back() + "}"));
  }
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(options[i]);
    auto answer = wait(previews[i]);
    ASSERT_TRUE(answer) << answer.error().message;
    auto expected = records::deserialize_qr_code_options(*json::parse(options[i]));
    expected->logo_size_ratio = qr::DEFAULT_LOGO_SIZE_RATIO;
    EXPECT_EQ(bytes_of(*answer), qr::generate_qr_image(*expected)->png);
  }

  // The generations are still held; cancelling one of them affects only that one.
  EXPECT_EQ(call("cancel_pdf_generation", R"({"cancellationTokenId":"pdf-many-1"})"), Answer("null"));
  gate.open();
  EXPECT_TRUE(is_pdf(wait(pdfs[0])));
  EXPECT_EQ(wait(pdfs[1]), Answer(fail("PDF generation was cancelled")));
  EXPECT_TRUE(is_pdf(wait(pdfs[2])));
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// A 200 px preview, as the canvas asks for it; the fastest of three, in milliseconds.
double preview_ms(const std::string& data) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto at = std::chrono::steady_clock::now();
    auto answer = call("generate_qr_code", R"({"options":)" + qr_options_json(data + std::to_string(i), "M") + "}");
    EXPECT_TRUE(is_png(answer)) << (answer ? "" : answer.error().message);
    best = std::min(best, elapsed_ms(at));
  }
  return best;
}

// More blocking jobs than a pool of twice the cores could hold, every one of them inside its
// composition at once: a QR preview and the page's own files are still served meanwhile.
TEST(Concurrency, MoreJobsThanTwiceTheCoresLeavePreviewsAndFilesServed) {
  const std::size_t jobs = 2 * std::max(1u, std::thread::hardware_concurrency()) + 4;
  const double idle_ms = preview_ms("idle");

  StageGate gate(30, jobs);
  std::vector<std::future<Answer>> pdfs;
  for (std::size_t i = 0; i < jobs; ++i) pdfs.push_back(start("generate_pdf", pdf_args(design_json())));
  ASSERT_TRUE(gate.wait_held(jobs));

  const double busy_ms = preview_ms("busy");
  std::promise<context::AssetResponse> served;
  auto file = served.get_future();
  auto at = std::chrono::steady_clock::now();
  runtime::spawn_serving(
      "serve_asset", [] { return context::serve_asset("/index.html"); },
      [&served](runtime::Join<context::AssetResponse> r) { served.set_value(r ? std::move(*r) : context::AssetResponse{}); });
  ASSERT_EQ(file.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const context::AssetResponse page = file.get();
  const double asset_ms = elapsed_ms(at);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos);

  RecordProperty("held_jobs", static_cast<int>(jobs));
  RecordProperty("preview_idle_ms", std::to_string(idle_ms));
  RecordProperty("preview_busy_ms", std::to_string(busy_ms));
  RecordProperty("asset_busy_ms", std::to_string(asset_ms));
  std::printf("%zu jobs held: preview %.1f ms (idle %.1f ms, %.1fx), index.html %.1f ms\n", jobs, busy_ms, idle_ms,
              busy_ms / idle_ms, asset_ms);
  // Held jobs take no processor time, so the preview costs what it costs when idle; the bound
  // only catches a preview that waited for a job.
  EXPECT_LT(busy_ms, 10 * idle_ms + 1000);

  gate.open();
  for (auto& pdf : pdfs) EXPECT_TRUE(is_pdf(wait(pdf)));
}

}  // namespace
}  // namespace pagemint::commands::testing
