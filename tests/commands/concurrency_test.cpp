#include <gtest/gtest.h>

#include "json/value.hpp"
#include "qr/generator.hpp"
#include "records/decode.hpp"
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

}  // namespace
}  // namespace pagemint::commands::testing
