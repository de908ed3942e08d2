/*
 * Checks that a Result holds either a value, read with *, or a failure whose message is the
 * sentence passed to fail.
 */
#include <gtest/gtest.h>

#include "util/result.hpp"

namespace pagemint {
namespace {

Result<int> half(int v) {
  if (v % 2) return fail("Failed to halve: " + std::to_string(v) + " is odd");
  return v / 2;
}

TEST(Result, CarriesValueOrSentence) {
  EXPECT_EQ(*half(4), 2);
  auto r = half(3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to halve: 3 is odd");
}

}  // namespace
}  // namespace pagemint
