#pragma once
// The JSON grammar, read as a stream of tokens. `parse` builds our tree from it; the shell's
// preset reader copies a file's text from it while it takes the photos out, without a tree.
// Containers are kept on an explicit stack, so no nesting depth can exhaust the native stack.
//
// Strings are checked as they are read (UTF-8, no control character, escapes well formed) and
// handed over as written; `decoded` gives their text. Numbers are checked for their form only:
// what they are worth is the caller's business. Faults are sentences naming what is wrong and
// where, e.g. "expected a value at line 1 column 1".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagemint::json {

enum class Token : std::uint8_t {
  object_begin,
  object_end,
  array_begin,
  array_end,
  name,  // a member's name; its ':' is read with it, so the reader then stands before the value
  string,
  number,
  literal_true,
  literal_false,
  null,
  end,  // the value is complete and nothing but blanks follows it
};

struct ReaderOptions {
  // Deepest nesting of arrays and objects; one deeper is "nesting too deep".
  std::size_t max_depth = SIZE_MAX;
  // Takes escaped surrogates that make no pair (which JavaScript's parser takes as they are).
  bool lone_surrogates = false;
};

class Reader {
 public:
  explicit Reader(std::string_view text, ReaderOptions options = {});

  // Reads the next token; false on a fault (see fault_text). After Token::end, or a fault, it
  // gives the same again.
  bool next(Token& token);

  // The token last read: where it starts and ends in the text (a string with its quotes).
  std::size_t token_begin() const { return begin_; }
  std::size_t token_end() const { return end_; }
  // A string's or a name's text between its quotes as written, or a number's text.
  std::string_view raw() const;
  // Whether that string or name holds an escape; without one, raw() is its text.
  bool escaped() const { return escaped_; }
  // A string's or name's text, its escapes decoded, appended to `out` (a lone surrogate, when
  // taken, as its three bytes).
  void decoded(std::string& out) const;

  // Where the reader stands, and the byte there (0 at the end of the text). Right after a name,
  // this is the first byte of its value.
  std::size_t offset() const { return at_; }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  // Right after a name, before a string value: its text up to the next quote, not checked, or
  // none when no quote follows. A text holding an escape may end early here; a caller that takes
  // it with skip_unchecked_string must check it is none such.
  std::optional<std::string_view> unchecked_string_ahead() const;
  // Reads that string value, taking its text as it is.
  void skip_unchecked_string(std::string_view text);

  // Right after Token::array_begin: reads the elements that are integers 0..255 written plainly
  // (no sign, fraction, exponent or leading zero) into `out`. `all`: the array ended after them
  // (its end read, as Token::array_end would be); otherwise the reader stands before the first
  // other element. False on a fault.
  bool take_bytes(std::vector<std::uint8_t>& out, bool& all);
  // Back to right after the Token::array_begin at `offset`, after take_bytes did not take all.
  void rewind_array(std::size_t offset);

  // Sets a fault at `offset` of the text (for a caller that refuses what the grammar allows).
  bool fault_at(std::size_t offset, const char* what);
  // The fault with its place: "<what> at line L column C" (columns count characters).
  std::string fault_text() const;

 private:
  struct Frame {
    bool object;
    bool first;  // nothing read inside yet
  };

  void skip_blanks();
  bool fault(const char* what) { return fault_at(at_, what); }
  bool value(Token& token);
  bool after_value();
  bool member_name(Token& token);
  bool string();
  bool number();
  bool hex4(unsigned& out);
  bool close(Token& token, Token kind);

  std::string_view text_;
  ReaderOptions options_;
  std::size_t at_ = 0;
  std::size_t begin_ = 0, end_ = 0;
  std::size_t raw_from_ = 0, raw_to_ = 0;
  std::vector<Frame> stack_;
  bool before_value_ = true;  // the cursor stands where a value must come
  bool done_ = false;         // the whole value has been read
  bool escaped_ = false;
  const char* fault_ = nullptr;
  std::size_t fault_offset_ = 0;
};

}  // namespace pagemint::json
