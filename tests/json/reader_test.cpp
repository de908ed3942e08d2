// The token reader under the tree parser and the preset reader.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace pagemint::json {
namespace {

// Every token of `text` as "kind@begin-end:raw", or the fault's sentence.
std::string tokens(std::string_view text, ReaderOptions options = {}) {
  // Indexed by the Token value, so this list must follow the enum's order.
  static const char* const KINDS[] = {"{", "}", "[", "]", "name", "string", "number", "true", "false", "null", "end"};
  Reader reader(text, options);
  std::string out;
  for (;;) {
    Token token;
    // On a fault, the fault sentence ends the string in place of further tokens.
    if (!reader.next(token)) return out + reader.fault_text();
    out += KINDS[static_cast<int>(token)];
    if (token == Token::end) return out;
    // Offsets are 0-based byte positions into `text`, end exclusive.
    out += "@" + std::to_string(reader.token_begin()) + "-" + std::to_string(reader.token_end());
    if (token == Token::name || token == Token::string) {
      std::string text;
      reader.decoded(text);
      // `decoded` gives the unescaped text, and `escaped` says whether the source used any escape.
      out += ":" + text + (reader.escaped() ? "(escaped)" : "");
    } else if (token == Token::number) {
      out += ":" + std::string(reader.raw());
    }
    out += ' ';
  }
}

TEST(Reader, TokensWithWhereTheyStandAndTheirText) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  const Case cases[] = {
      // a name's ':' is read with it: the reader then stands at the value
      {R"( {"a" : [1, -2.5e3, "x\n"], "b":null} )",
       "{@1-2 name@2-5:a [@8-9 number@9-10:1 number@12-18:-2.5e3 string@20-25:x\n(escaped) ]@25-26 "
       "name@28-31:b null@32-36 }@36-37 end"},
      {R"("\ud83d\ude00\u00e9")", "string@0-20:\xF0\x9F\x98\x80\xC3\xA9(escaped) end"},
      {"true", "true@0-4 end"},
      {"[1 2]", "[@0-1 number@1-2:1 expected `,` or `]` in an array at line 1 column 4"},
      {"{\"a\":1,}", "{@0-1 name@1-4:a number@5-6:1 expected a member name in an object at line 1 column 8"},
      {"[1]\n x", "[@0-1 number@1-2:1 trailing characters after the value at line 2 column 2"},
      {"[\"a\tb\"]", "[@0-1 control character in a string at line 1 column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tokens(c.text), c.tokens);
  }
}

TEST(Reader, LoneSurrogatesAndDepthAreTheCallersChoice) {
  // By default a lone low surrogate is a fault at column 9, the closing quote after the escape.
  // With lone_surrogates it is kept in the decoded string as encoded bytes.
  EXPECT_EQ(tokens(R"(["\udc00"])"), "[@0-1 lone surrogate in a unicode escape at line 1 column 9");
  EXPECT_EQ(tokens(R"(["\udc00"])", {.lone_surrogates = true}), "[@0-1 string@1-9:\xED\xB0\x80(escaped) ]@9-10 end");
  EXPECT_EQ(tokens(R"(["\ud800x"])", {.lone_surrogates = true}),
            "[@0-1 string@1-10:\xED\xA0\x80x(escaped) ]@10-11 end");
  // max_depth 2 lets two brackets open and fails on the third, at column 3.
  EXPECT_EQ(tokens("[[[]]]", {.max_depth = 2}), "[@0-1 [@1-2 nesting too deep at line 1 column 3");
  // No limit unless one is set, and no recursion either way.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  Reader reader(deep);
  Token token;
  std::size_t count = 0;
  while (reader.next(token) && token != Token::end) ++count;
  EXPECT_EQ(token, Token::end);
  EXPECT_EQ(count, deep.size());
}

// Right after '[', take_bytes reads elements while they are integers 0..255, and `all` reports
// whether it reached ']'. Otherwise it stops before the first other element, which the next token
// then returns. In "[1,01]" that is the 0, and the stray 1 then faults.
TEST(Reader, TakesAnArrayOfBytesWholeOrStopsAtAnotherElement) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
    bool all;
    const char* after;  // the tokens that follow
  };
  const Case cases[] = {
      {"[0, 7 ,255]", {0, 7, 255}, true, "end"},
      {"[ ]", {}, true, "end"},
      {"[1,256]", {1}, false, "number@3-6:256 ]@6-7 end"},
      {"[1,01]", {1}, false, "number@3-4:0 expected `,` or `]` in an array at line 1 column 5"},
      {"[2,3.5]", {2}, false, "number@3-6:3.5 ]@6-7 end"},
      {"[-1]", {}, false, "number@1-3:-1 ]@3-4 end"},
      {"[1,\"a\"]", {1}, false, "string@3-6:a ]@6-7 end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reader reader(c.text);
    Token token;
    ASSERT_TRUE(reader.next(token));
    ASSERT_EQ(token, Token::array_begin);
    std::vector<std::uint8_t> bytes;
    bool all = false;
    // take_bytes returns true even when it stops early; only `all` tells the two outcomes apart.
    ASSERT_TRUE(reader.take_bytes(bytes, all));
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(all, c.all);
    std::string after;
    for (;;) {
      if (!reader.next(token)) {
        after += reader.fault_text();
        break;
      }
      if (token == Token::end) {
        after += "end";
        break;
      }
      after += (token == Token::array_end ? "]" : token == Token::string ? "string" : "number") + std::string("@") +
               std::to_string(reader.token_begin()) + "-" + std::to_string(reader.token_end());
      if (token != Token::array_end) after += ":" + std::string(reader.raw());
      after += ' ';
    }
    EXPECT_EQ(after, c.after);
  }
  // A list that is not all bytes is read again from its start, as if nothing had been taken.
  Reader reader("[[1,2,-3]]");
  Token token;
  ASSERT_TRUE(reader.next(token) && reader.next(token));
  // The offset just after the inner '[', saved before take_bytes consumes the 1 and the 2.
  const std::size_t inside = reader.offset();
  std::vector<std::uint8_t> bytes;
  bool all = true;
  ASSERT_TRUE(reader.take_bytes(bytes, all));
  ASSERT_FALSE(all);
  // Without rewinding, the 1 and 2 taken into `bytes` would be missing from the token stream.
  reader.rewind_array(inside);
  std::string numbers;
  while (reader.next(token) && token != Token::end)
    if (token == Token::number) numbers += std::string(reader.raw()) + ",";
  EXPECT_EQ(numbers, "1,2,-3,");
  EXPECT_EQ(token, Token::end);
}

// With the reader just past a name and its colon, unchecked_string_ahead returns the raw text up
// to the next quote. It skips escape and control-character checks, so the \x01 passes.
TEST(Reader, AStringAheadIsTakenUncheckedUpToItsQuote) {
  Reader reader("{\"p\":\"QU\x01JD\",\"q\":\"b\"}");
  Token token;
  ASSERT_TRUE(reader.next(token) && reader.next(token));
  ASSERT_EQ(token, Token::name);
  const auto text = reader.unchecked_string_ahead();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "QU\x01JD");
  // Skipping leaves the token span as the string with its quotes: the opening quote at 5 through
  // the closing quote at 11, so 5-12.
  reader.skip_unchecked_string(*text);
  EXPECT_EQ(reader.token_begin(), 5u);
  EXPECT_EQ(reader.token_end(), 12u);
  ASSERT_TRUE(reader.next(token));
  EXPECT_EQ(token, Token::name);
  EXPECT_EQ(reader.raw(), "q");
  // Not before a string, or with no quote to end it: none.
  Reader open("{\"p\":\"QUJD");
  ASSERT_TRUE(open.next(token) && open.next(token));
  EXPECT_FALSE(open.unchecked_string_ahead());
  Reader number("{\"p\":1}");
  ASSERT_TRUE(number.next(token) && number.next(token));
  EXPECT_FALSE(number.unchecked_string_ahead());
}

}  // namespace
}  // namespace pagemint::json
