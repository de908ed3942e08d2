#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "commands/cancellation.hpp"
#include "util/log.hpp"
#include "util/poison_lock.hpp"

namespace pagemint::commands {
namespace {

const std::string kNotFound =
    "Cancellation token 'job-1' not found. The operation may have already completed or the token ID is invalid.";

TEST(CancellationRegistry, FollowsAnEntryThroughItsLife) {
  // Cancelling before registration: nothing to cancel.
  auto early = request_cancellation("job-1");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, kNotFound);

  auto flag = register_token("job-1");
  ASSERT_TRUE(flag);
  CancellationGuard guard("job-1");
  EXPECT_FALSE((*flag)->load());

  // A duplicate is refused and leaves the first entry in place.
  auto dup = register_token("job-1");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "Cancellation token 'job-1' already exists. Please use a unique token ID.");

  auto check = is_cancelled(*flag);
  EXPECT_FALSE(check());
  EXPECT_TRUE(request_cancellation("job-1"));
  EXPECT_TRUE(request_cancellation("job-1"));  // repeatable
  EXPECT_TRUE(check());

  guard.release();
  auto late = request_cancellation("job-1");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, kNotFound);
  // The flag share outlives the entry, and the id is free again.
  EXPECT_TRUE(check());
  auto again = register_token("job-1");
  ASSERT_TRUE(again);
  EXPECT_FALSE((*again)->load());
  remove_token("job-1");
}

TEST(CancellationRegistry, IdsAreCaseSensitiveAndEmptyIsAnId) {
  auto lower = register_token("pdf-a");
  auto upper = register_token("PDF-A");
  auto empty = register_token("");
  ASSERT_TRUE(lower && upper && empty);
  EXPECT_TRUE(request_cancellation("PDF-A"));
  EXPECT_FALSE((*lower)->load());
  EXPECT_TRUE((*upper)->load());
  EXPECT_TRUE(request_cancellation(""));
  for (const char* id : {"pdf-a", "PDF-A", ""}) remove_token(id);
  EXPECT_FALSE(request_cancellation(""));
}

TEST(CancellationRegistry, NeverCancelledIgnoresEverything) {
  EXPECT_FALSE(never_cancelled()());
  remove_token("never-registered");  // harmless
}

TEST(CancellationRegistry, UnarmedGuardRemovesNothing) {
  auto flag = register_token("held");
  ASSERT_TRUE(flag);
  { CancellationGuard unarmed; }
  EXPECT_TRUE(request_cancellation("held"));
  { CancellationGuard owner("held"); }
  EXPECT_FALSE(request_cancellation("held"));
}

// A holder that leaves by an exception may have left the data half-updated: every later user is
// warned, the work goes on with the data as found, and the mark is never cleared.
TEST(PoisonLock, AHolderThatThrowsMarksTheLockForGood) {
  PoisonLock lock;
  std::vector<int> data;
  const char* warning = "Mutex was poisoned during cancellation request, but continuing";
  auto capture = log::capture_for_testing("trace");

  lock.with("pagemint::commands", warning, [&] { data.push_back(1); });
  EXPECT_TRUE(capture.events().empty());
  EXPECT_FALSE(lock.poisoned());

  EXPECT_THROW(lock.with("pagemint::commands", warning,
                         [&] {
                           data.push_back(2);
                           throw std::runtime_error("half done");
                         }),
               std::runtime_error);
  EXPECT_TRUE(lock.poisoned());

  for (int i = 0; i < 2; ++i) lock.with("pagemint::commands", warning, [&] { data.push_back(3); });
  EXPECT_EQ(data, (std::vector<int>{1, 2, 3, 3}));
  auto warnings = capture.events(log::Level::warn, "pagemint::commands");
  ASSERT_EQ(warnings.size(), 2u);
  for (auto& w : warnings) {
    EXPECT_EQ(w.message, warning);
    EXPECT_TRUE(w.fields.empty());
  }
}

}  // namespace
}  // namespace pagemint::commands
