// The one lock-recovery guard: the cancellation registry and the font cache both use it.

#include "util/recovering_mutex.hpp"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace pagemint {
namespace {

// A holder that leaves by an exception may have left the data half-updated: every later user is
// warned, the work goes on with the data as found, and the mark is never cleared.
TEST(RecoveringMutex, AHolderThatThrowsMarksTheLockForGood) {
  RecoveringMutex lock;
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

TEST(RecoveringMutex, AGuardLeftByAnExceptionMarksItAndLaterGuardsSeeTheMark) {
  RecoveringMutex mutex;
  {
    auto guard = mutex.lock();
    EXPECT_FALSE(guard.was_poisoned());
  }
  EXPECT_FALSE(mutex.poisoned());
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(mutex.poisoned());
  auto guard = mutex.lock();
  EXPECT_TRUE(guard.was_poisoned());
}

}  // namespace
}  // namespace pagemint
