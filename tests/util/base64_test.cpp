#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/base64.hpp"

namespace pagemint::util {
namespace {

// nullopt: refused.
std::optional<std::string> read(std::string_view text, Base64Rules rules) {
  std::string out = "<";  // decoding appends, so what was there stays
  if (!decode_base64(text, out, rules)) return std::nullopt;
  EXPECT_EQ(out.front(), '<');
  return out.substr(1);
}

TEST(Base64, StrictAndLenientReadings) {
  struct Case {
    const char* text;
    std::optional<std::string> strict, lenient;
  };
  const std::optional<std::string> NO;
  const Case cases[] = {
      {"", "", ""},
      {"TWFu", "Man", "Man"},
      {"TWE=", "Ma", "Ma"},
      {"TWE", "Ma", "Ma"},
      {"TQ==", "M", "M"},
      {"TQ", "M", "M"},
      {"TQ=", NO, "M"},
      {"TQ===", NO, "M"},
      {"T", NO, ""},
      {"TWFuTQ", "ManM", "ManM"},
      // blanks anywhere, also inside a group of four
      {"TW Fu\nTW\r\nFu\t", "ManMan", "ManMan"},
      {"TWFu\fTWE=", "ManMa", "ManMa"},
      // letters after padding
      {"TQ==TWFu", NO, "M"},
      {"TWE=\n", "Ma", "Ma"},
      // characters outside the alphabet
      {"TW*Fu", NO, "Man"},
      {"TWFu-_", NO, "Man"},
      {"TWFu\x80TWFu", NO, "ManMan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.text, {.strict = true}), c.strict) << '"' << c.text << '"';
    EXPECT_EQ(read(c.text, {}), c.lenient) << '"' << c.text << '"';
  }
  EXPECT_EQ(read("-_-_", {.url_alphabet = true, .strict = true}), std::string("\xFB\xFF\xBF"));
}

TEST(Base64, EveryByteThroughEveryBreakOfTheGroups) {
  // 0..255 twice, encoded by hand, then read back with a blank put at each position: the fast
  // path of whole groups and the one-by-one path must agree wherever the text breaks.
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 512; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t g = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text += A[g >> 18 & 63];
    text += A[g >> 12 & 63];
    text += i + 1 < bytes.size() ? A[g >> 6 & 63] : '=';
    text += i + 2 < bytes.size() ? A[g & 63] : '=';
  }
  for (std::size_t at = 0; at <= text.size(); at += 1) {
    std::string broken = text;
    broken.insert(at, "\n");
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(decode_base64(broken, out, {.strict = true})) << at;
    ASSERT_EQ(out, bytes) << at;
  }
}

}  // namespace
}  // namespace pagemint::util
