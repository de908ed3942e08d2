/*
 * Tests the cancellation registry. register_token hands back a shared flag for an id,
 * request_cancellation sets that flag, and a CancellationGuard or remove_token drops the entry.
 * The tests follow one id through a refused early cancel, registration, a duplicate, repeated
 * cancels, release and re-registration. They also check that ids match case-sensitively and that
 * the empty string is a valid id.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "commands/cancellation.hpp"
#include "util/log.hpp"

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

  // check holds a share of the flag itself, so it still reads true after the entry is gone.
  auto check = is_cancelled(*flag);
  EXPECT_FALSE(check());
  EXPECT_TRUE(request_cancellation("job-1"));
  EXPECT_TRUE(request_cancellation("job-1"));  // repeatable
  EXPECT_TRUE(check());

  // Releasing drops the entry at once, so the next request finds no token.
  guard.release();
  auto late = request_cancellation("job-1");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, kNotFound);
  // The flag share outlives the entry, and the id is free again.
  EXPECT_TRUE(check());
  // A fresh registration starts from a new, unset flag, not the cancelled one.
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

}  // namespace
}  // namespace pagemint::commands
