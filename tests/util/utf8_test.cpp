// The one UTF-8 check: well-formed sequences pass, each way of breaking one is caught where it
// starts, and a repair learns how many bytes began the broken one.

#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pagemint::util {
namespace {

TEST(Utf8, TheCheckKnowsEachEdgeOfWellFormedUtf8) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    std::size_t begun;  // for a text that is not valid: the bytes its first sequence began with
  };
  const std::vector<Case> cases = {
      {"empty", "", true, 0},
      {"ASCII with NUL", std::string("a\0b", 3), true, 0},
      {"the last of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, 0},
      {"the first of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", true, 0},
      {"either side of the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true, 0},
      {"a lone continuation byte", "\x80", false, 1},
      {"an overlong two-byte form", "\xC0\xAF", false, 1},
      {"an overlong two-byte form of U+007F", "\xC1\xBF", false, 1},
      {"an overlong three-byte form", "\xE0\x9F\xBF", false, 1},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", false, 1},
      {"the first surrogate", "\xED\xA0\x80", false, 1},
      {"the last surrogate", "\xED\xBF\xBF", false, 1},
      {"U+110000", "\xF4\x90\x80\x80", false, 1},
      {"a lead byte past F4", "\xF5\x80\x80\x80", false, 1},
      {"FF", "\xFF", false, 1},
      {"cut after two of three bytes", "\xE2\x82", false, 2},
      {"cut after three of four bytes", "\xF0\x9F\x98", false, 3},
      {"a lead byte before ASCII", "\xE2" "a", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_utf8(c.text), c.valid);
    if (c.valid) continue;
    std::size_t begun = 0;
    EXPECT_EQ(utf8_sequence_at(c.text, 0, &begun), 0u);
    EXPECT_EQ(begun, c.begun);
  }
}

TEST(Utf8, ABrokenSequenceLaterInTheTextIsCaught) {
  EXPECT_FALSE(valid_utf8("plain text, then \xC3"));
  EXPECT_FALSE(valid_utf8("\xC3\xA9t\xC3\xA9 \xED\xA0\x80 fin"));
  EXPECT_EQ(utf8_sequence_at("a\xF0\x9F\x98\x80", 1), 4u);
}

}  // namespace
}  // namespace pagemint::util
