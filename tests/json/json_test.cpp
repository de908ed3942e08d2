/*
 * Tests the JSON parser, writer and number formatter. It covers how `describe` names each parsed
 * value and the exact fault sentence with line and column for malformed text. It also checks
 * member order and duplicates, the compact byte form of small integer arrays, and separate integer
 * and floating kinds, including integers wider than 64 bits. Written bytes and strings must parse
 * back unchanged, and the `numfmt` tests tie `shortest` to `describe`, which names parsed floats
 * with those digits.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <cstdlib>

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "json/writer.hpp"
#include "util/numfmt.hpp"

namespace pagemint::json {
namespace {

// How a parsed value is named in decoding failures: the number edges live here too.
struct Naming {
  // `name` becomes the gtest instance name, `text` is parsed and `described` is exactly what
  // `describe` must return.
  const char* name;
  const char* text;
  const char* described;
};

class Describe : public testing::TestWithParam<Naming> {};

// The parse must succeed first; otherwise its error message is shown.
TEST_P(Describe, NamesTheValueMet) {
  auto v = parse(GetParam().text);
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(describe(*v), GetParam().described);
}

// Zero has no sign as an integer ("-0" is named `0`), but "-0.0" keeps its minus. "1e2" is
// floating and written out as `100.0`. "-1e-400" underflows to -0.0 instead of failing, while
// "1e400" below is refused as out of range. A byte array and a mixed array are both named
// "sequence".
INSTANTIATE_TEST_SUITE_P(
    Values, Describe,
    testing::Values(
        Naming{"null", "null", "null"}, Naming{"true", " true ", "boolean `true`"},
        Naming{"false", "false", "boolean `false`"}, Naming{"negative", "-1", "integer `-1`"},
        Naming{"int64_min", "-9223372036854775808", "integer `-9223372036854775808`"},
        Naming{"uint64_max", "18446744073709551615", "integer `18446744073709551615`"},
        // Wider than 64 bits: still an integer, named by the digits written.
        Naming{"above_uint64", "18446744073709551616", "integer `18446744073709551616`"},
        Naming{"below_int64", "-9223372036854775809", "integer `-9223372036854775809`"},
        Naming{"far_above_uint64", "123456789012345678901234567890", "integer `123456789012345678901234567890`"},
        Naming{"minus_zero_integer", "-0", "integer `0`"},
        Naming{"minus_zero_floating", "-0.0", "floating point `-0.0`"},
        Naming{"whole_floating", "1.0", "floating point `1.0`"},
        Naming{"exponent", "1e2", "floating point `100.0`"},
        Naming{"fraction", "200.5", "floating point `200.5`"},
        Naming{"shortest", "0.30000000000000004", "floating point `0.30000000000000004`"},
        Naming{"small", "1.5e-7", "floating point `0.00000015`"},
        Naming{"underflow", "-1e-400", "floating point `-0.0`"},
        Naming{"string_escaped", R"("a\"b\\c\n\u0001é")", R"(string "a\"b\\c\n\u0001é")"},
        Naming{"surrogate_pair", R"("\ud83d\ude00")", "string \"\xF0\x9F\x98\x80\""},
        Naming{"bytes", "[1,2,255]", "sequence"}, Naming{"mixed", "[1,-2]", "sequence"},
        Naming{"object", R"({"a":1})", "map"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
  const char* name;
  std::string text;
  // The exact message, including 1-based line and column.
  const char* error;
};

class ParseErrors : public testing::TestWithParam<Refusal> {};

TEST_P(ParseErrors, GiveTheFaultAndPlace) {
  auto v = parse(GetParam().text);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseErrors,
    testing::Values(
        Refusal{"empty", "", "unexpected end of input, expected a value at line 1 column 1"},
        Refusal{"word", "nul", "expected a value at line 1 column 1"},
        Refusal{"leading_zero", "[01]", "expected `,` or `]` in an array at line 1 column 3"},
        Refusal{"bare_point", "1.", "invalid number at line 1 column 3"},
        Refusal{"bare_minus", "-", "invalid number at line 1 column 2"},
        Refusal{"huge", "1e400", "number out of range at line 1 column 1"},
        Refusal{"trailing", "{} x", "trailing characters after the value at line 1 column 4"},
        Refusal{"second_line", "[1,\n 2,]", "expected a value at line 2 column 4"},
        Refusal{"unclosed_bytes", "[1,2", "unexpected end of input in an array at line 1 column 5"},
        Refusal{"unclosed_string", "\"ab", "unexpected end of input in a string at line 1 column 4"},
        Refusal{"raw_control", "\"a\tb\"", "control character in a string at line 1 column 3"},
        Refusal{"bad_escape", R"("\x")", "invalid escape in a string at line 1 column 3"},
        Refusal{"lone_surrogate", R"("\ud800x")", "lone surrogate in a unicode escape at line 1 column 8"},
        Refusal{"bad_utf8", "\"\xC3(\"", "invalid UTF-8 in a string at line 1 column 2"},
        Refusal{"encoded_surrogate", "\"\xED\xA0\x80\"", "invalid UTF-8 in a string at line 1 column 2"},
        Refusal{"name_not_string", "{a:1}", "expected a member name in an object at line 1 column 2"},
        Refusal{"missing_colon", R"({"a" 1})", "expected `:` after a member name at line 1 column 6"},
        Refusal{"too_deep", std::string(MAX_DEPTH + 1, '['), "nesting too deep at line 1 column 257"}),
    [](const auto& info) { return std::string(info.param.name); });

// Members come back sorted by name bytes rather than input order: "B", then "_", then lowercase,
// then the two-byte é. The repeated "a" appears once with its last value 5, and find is
// case-sensitive.
TEST(Parse, KeepsMembersInByteOrderAndTheLastDuplicate) {
  auto v = parse(R"({"b":1,"\u00e9":0,"a":2,"_":3,"B":4,"a":5})");
  ASSERT_TRUE(v);
  std::vector<std::string> names;
  for (const auto& m : v->members()) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "_", "a", "b", "\xC3\xA9"}));
  ASSERT_NE(v->find("a"), nullptr);
  EXPECT_EQ(v->find("a")->as_uint(), 5u);
  EXPECT_EQ(v->find("c"), nullptr);
  EXPECT_EQ(v->find("A"), nullptr);
}

// A run of integers 0..255 is held as bytes; blanks and newlines between them don't matter.
TEST(Parse, StoresSmallIntegerArraysAsBytesUntilAnotherElementComes) {
  auto compact = parse("[ 0 , 37,255,\n80 ]");
  ASSERT_TRUE(compact);
  ASSERT_TRUE(compact->is_bytes());
  EXPECT_EQ(std::vector<std::uint8_t>(compact->bytes().begin(), compact->bytes().end()),
            (std::vector<std::uint8_t>{0, 37, 255, 80}));

  // 256, a floating 1.0 or a negative number leave the compact form; the elements before stay.
  for (const char* text : {"[1,2,256]", "[1,2,1.0]", "[1,2,-1]", "[1,2,1e0]", "[1,2,[3]]"}) {
    // In every text the third element leaves the byte form, and the first two then become general
    // unsigned values.
    SCOPED_TRACE(text);
    auto general = parse(text);
    ASSERT_TRUE(general);
    ASSERT_TRUE(general->is_array());
    ASSERT_FALSE(general->is_bytes());
    ASSERT_EQ(general->size(), 3u);
    EXPECT_EQ(general->items()[0], Value::make_unsigned(1));
    EXPECT_EQ(general->items()[1], Value::make_unsigned(2));
  }
  auto floating = parse("[1,2,1.0]");
  // 1.0 stays floating even though its value would fit a byte.
  EXPECT_TRUE(floating->items()[2].is_floating());
}

// 5.0 and 1e0 stay floating although whole; 4294967296 (2^32) reads both as unsigned and as a
// double.
TEST(Parse, KeepsIntegerKindsApart) {
  auto v = parse("[5, -5, 5.0, 1e0, 4294967296]");
  ASSERT_TRUE(v);
  auto items = v->items();
  EXPECT_EQ(items[0].kind(), Kind::integer);
  EXPECT_FALSE(items[0].is_negative());
  EXPECT_EQ(items[1].as_int(), -5);
  EXPECT_TRUE(items[1].is_negative());
  EXPECT_EQ(items[2].kind(), Kind::floating);
  EXPECT_EQ(items[3].kind(), Kind::floating);
  EXPECT_EQ(items[4].as_uint(), 4294967296u);
  EXPECT_EQ(items[4].as_double(), 4294967296.0);
}

// Such values keep Kind::integer, but is_integer is false; as_double gives the nearest double,
// exactly 2^64 for the first.
TEST(Parse, KeepsIntegersWiderThan64BitsAsNumbersWithTheirNearestDouble) {
  auto v = parse("[18446744073709551616, -9223372036854775809]");
  ASSERT_TRUE(v);
  auto items = v->items();
  EXPECT_EQ(items[0].kind(), Kind::integer);
  EXPECT_FALSE(items[0].is_integer());  // no 64-bit value to read
  EXPECT_TRUE(items[0].is_number());
  EXPECT_EQ(items[0].as_double(), 18446744073709551616.0);
  EXPECT_EQ(items[1].as_double(), -9223372036854775809.0);
}

// bytes_text writes no spaces. Round-tripping all 256 values checks that the parser takes the text
// back in the byte form, not as general items.
TEST(Writer, WritesBytesWithoutBlanks) {
  const std::vector<std::uint8_t> pdf{37, 80, 68, 70};
  EXPECT_EQ(bytes_text(pdf), "[37,80,68,70]");
  EXPECT_EQ(bytes_text({}), "[]");
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  auto back = parse(bytes_text(all));
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->is_bytes());
  EXPECT_TRUE(std::equal(all.begin(), all.end(), back->bytes().begin(), back->bytes().end()));
}

TEST(Writer, EscapesStringsSoTheyReadBack) {
  const std::string text = "quote \" backslash \\ \b\f\n\r\t \x01\x1f caf\xC3\xA9 /";
  const std::string written = string_text(text);
  EXPECT_EQ(written, "\"quote \\\" backslash \\\\ \\b\\f\\n\\r\\t \\u0001\\u001f caf\xC3\xA9 /\"");
  auto back = parse(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->as_string(), text);
}

// The shortest digits that read back as the same double, laid out without an exponent; a whole
// value keeps ".0".
TEST(Numfmt, FloatNamesAreTheShortestRoundTripDigitsWrittenOut) {
  struct Row {
    const char* name;
    double value;
    std::string want;
  };
  // Even for very large or very small values the digits are written out in full. 5e-324 has 323
  // zeros after the point before its one digit.
  const Row rows[] = {
      {"1e300", 1e300, "1" + std::string(300, '0') + ".0"},
      {"1e23", 1e23, "100000000000000000000000.0"},
      {"smallest_subnormal", 5e-324, "0." + std::string(323, '0') + "5"},
      {"one_tenth", 0.1, "0.1"},
      {"one_and_a_half", 1.5, "1.5"},
      {"2^53+2", 9007199254740994.0, "9007199254740994.0"},
      {"negative_large", -1.25e25, "-12500000000000000000000000.0"},
      {"largest_double", 1.7976931348623157e308, "17976931348623157" + std::string(292, '0') + ".0"},
      {"negative_small", -1.5e-7, "-0.00000015"},
      {"zero", 0.0, "0.0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string got = numfmt::shortest(r.value);
    EXPECT_EQ(got, r.want);
    // strtod of the text must give back the exact double, the round-trip half of the rule.
    EXPECT_EQ(std::strtod(got.c_str(), nullptr), r.value);
    // As a decoding failure names it, through the parser.
    auto parsed = parse(got);
    ASSERT_TRUE(parsed);
    // The parser must store the value so that `describe` uses the same digits.
    EXPECT_EQ(describe(*parsed), "floating point `" + r.want + "`");
  }
}

// `plain` drops ".0" on whole values (300 gives "300"), unlike `shortest`. A float argument gets
// its own shortest digits (0.1f gives "0.1"), while the same float widened to double shows its
// full value. `fixed` rounds exact halves to even (0.125 to 0.12, 2.5 to 2, -1.5 to -2), and
// 2.675, held as a double just below it, goes down to 2.67.
TEST(Numfmt, FormatsShortestAndFixed) {
  struct Row {
    std::string got;
    const char* want;
  };
  const Row rows[] = {
      {numfmt::shortest(1.0), "1.0"},
      {numfmt::shortest(0.1), "0.1"},
      {numfmt::shortest(-0.0), "-0.0"},
      {numfmt::shortest(1e20), "100000000000000000000.0"},
      {numfmt::shortest(0.25f), "0.25"},
      {numfmt::shortest(0.1f), "0.1"},
      {numfmt::shortest(1e20f), "100000000000000000000.0"},
      {numfmt::plain(300.0f), "300"},
      {numfmt::plain(12.5f), "12.5"},
      {numfmt::plain(-0.0f), "-0"},
      {numfmt::shortest(static_cast<double>(0.1f)), "0.10000000149011612"},
      {numfmt::fixed(3, 1), "3.0"},
      {numfmt::fixed(0.125, 2), "0.12"},
      {numfmt::fixed(2.5, 0), "2"},
      {numfmt::fixed(2.675, 2), "2.67"},
      {numfmt::fixed(-1.5, 0), "-2"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

}  // namespace
}  // namespace pagemint::json
