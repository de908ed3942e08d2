/*
 * Tokenizes JSON text in place with a cursor (at_) and a stack of frames, one per open array or
 * object, each recording its kind and whether anything was read inside it yet. next() chooses by
 * state: when a value is due it reads one, and otherwise it expects a separator or the closing
 * bracket of the top frame. Each token records begin_/end_, and strings, names and numbers also
 * record raw_from_/raw_to_, which raw() and decoded() read until the next such token. Once a fault
 * is stored, every later next() returns false, so the first fault that next() finds is the one
 * reported.
 */
#include "json/reader.hpp"

#include <cstring>

#include "util/hex.hpp"
#include "util/utf8.hpp"

namespace pagemint::json {

namespace {
bool digit(char c) { return c >= '0' && c <= '9'; }
bool high_surrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }
}  // namespace

Reader::Reader(std::string_view text, ReaderOptions options) : text_(text), options_(options) {}

// It is valid only for the last token that set raw_from_/raw_to_; container tokens leave them
// untouched.
std::string_view Reader::raw() const { return text_.substr(raw_from_, raw_to_ - raw_from_); }

// It always returns false, so a caller can write return fault_at(...) directly.
bool Reader::fault_at(std::size_t offset, const char* what) {
  fault_ = what;
  fault_offset_ = offset;
  return false;
}

std::string Reader::fault_text() const {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < fault_offset_ && i < text_.size(); ++i) {
    const char c = text_[i];
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column;  // count characters, not UTF-8 continuation bytes
    }
  }
  return std::string(fault_ ? fault_ : "no fault") + " at line " + std::to_string(line) + " column " +
         std::to_string(column);
}

// Only the four JSON blank characters are skipped; any other byte, NUL and form feed included,
// stops the skip and is judged by the caller.
void Reader::skip_blanks() {
  std::size_t i = at_;
  const std::size_t n = text_.size();
  while (i < n) {
    const char c = text_[i];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
    ++i;
  }
  at_ = i;
}

// The order matters: a pending value is read before done_ is tested, and the frame is looked at
// only when neither holds, which means stack_ cannot be empty there.
bool Reader::next(Token& token) {
  if (fault_) return false;
  if (before_value_) return value(token);
  if (done_) {
    token = Token::end;
    return true;
  }
  Frame& top = stack_.back();
  skip_blanks();
  const bool at_end = at_ == text_.size();
  const char c = at_end ? '\0' : text_[at_];
  if (top.object) {
    // In a fresh object an immediate } is allowed; otherwise a name must follow, and member_name
    // reads text_[at_] unchecked, so every path first makes sure the text has not ended.
    if (top.first) {
      top.first = false;
      if (c == '}') return close(token, Token::object_end);
      if (at_end) return fault("unexpected end of input in an object");
      return member_name(token);
    }
    if (at_end) return fault("unexpected end of input in an object");
    if (c == ',') {
      ++at_;
      skip_blanks();
      if (at_ == text_.size()) return fault("unexpected end of input in an object");
      return member_name(token);
    }
    if (c == '}') return close(token, Token::object_end);
    return fault("expected `,` or `}` in an object");
  }
  // An empty array closes at once; any other first byte, even the end of the text (c is then NUL),
  // goes to value(), which reports the missing value.
  if (top.first) {
    top.first = false;
    if (c == ']') return close(token, Token::array_end);
    return value(token);
  }
  if (at_end) return fault("unexpected end of input in an array");
  // After a comma a value is required, so a trailing comma, as in [1,], reaches value() at the ]
  // and faults with expected a value.
  if (c == ',') {
    ++at_;
    skip_blanks();
    return value(token);
  }
  if (c == ']') return close(token, Token::array_end);
  return fault("expected `,` or `]` in an array");
}

// Precondition: at_ is inside the text, on a non-blank. The name's bounds exclude its quotes,
// because string() leaves at_ one past the closing quote, so raw_to_ = at_ - 1 is that quote. The
// colon is consumed here and before_value_ is set, so the next call reads the value without
// consulting the frame.
bool Reader::member_name(Token& token) {
  if (text_[at_] != '"') return fault("expected a member name in an object");
  begin_ = at_;
  raw_from_ = at_ + 1;
  if (!string()) return false;
  raw_to_ = at_ - 1;
  end_ = at_;
  skip_blanks();
  if (at_ == text_.size()) return fault("unexpected end of input in an object");
  if (text_[at_] != ':') return fault("expected `:` after a member name");
  ++at_;
  skip_blanks();
  before_value_ = true;
  token = Token::name;
  return true;
}

bool Reader::value(Token& token) {
  before_value_ = false;
  skip_blanks();
  begin_ = at_;
  if (at_ == text_.size()) return fault("unexpected end of input, expected a value");
  const char c = text_[at_];
  switch (c) {
    case '{':
    case '[':
      // stack_.size() counts the containers already open, so with max_depth 2 the text [[[ faults
      // on its third bracket.
      if (stack_.size() >= options_.max_depth) return fault("nesting too deep");
      ++at_;
      end_ = at_;
      // A container's token ends just after its bracket, and its frame starts with first set, so
      // an immediate close is accepted.
      stack_.push_back({c == '{', true});
      token = c == '{' ? Token::object_begin : Token::array_begin;
      return true;
    case '"':
      raw_from_ = at_ + 1;
      if (!string()) return false;
      raw_to_ = at_ - 1;
      token = Token::string;
      return after_value();
    case 't':
    case 'f':
    case 'n': {
      // The first byte picks the word and the whole word must follow, so nul faults; a byte after
      // a complete word, as in [truex], is left to the separator check in next().
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (text_.substr(at_, word.size()) != word) return fault("expected a value");
      at_ += word.size();
      token = c == 't' ? Token::literal_true : c == 'f' ? Token::literal_false : Token::null;
      return after_value();
    }
    default:
      // A number must start with - or a digit; number() checks the rest of its form.
      if (c != '-' && !digit(c)) return fault("expected a value");
      raw_from_ = at_;
      if (!number()) return false;
      raw_to_ = at_;
      token = Token::number;
      return after_value();
  }
}

// A value is complete: when it was the whole text's, only blanks may follow.
bool Reader::after_value() {
  end_ = at_;
  // Inside a container the separator is checked by the following next() call, not here.
  if (!stack_.empty()) return true;
  skip_blanks();
  if (at_ != text_.size()) return fault("trailing characters after the value");
  done_ = true;
  return true;
}

// It is called with at_ on the closing bracket, so the token spans that one byte, and when the
// outermost container closes, after_value checks for trailing text.
bool Reader::close(Token& token, Token kind) {
  begin_ = at_;
  ++at_;
  stack_.pop_back();
  token = kind;
  return after_value();
}

// It follows the JSON number grammar only: a 0 integer part takes no more digits, so 01 ends after
// the 0 and the 1 is then rejected by whatever reads next. A dot or an exponent needs at least one
// digit after it, so 1. and 1e fault.
bool Reader::number() {
  if (text_[at_] == '-') ++at_;
  const std::size_t n = text_.size();
  if (at_ == n || !digit(text_[at_])) return fault("invalid number");
  if (text_[at_] == '0') {
    ++at_;
  } else {
    while (at_ != n && digit(text_[at_])) ++at_;
  }
  if (at_ != n && text_[at_] == '.') {
    ++at_;
    if (at_ == n || !digit(text_[at_])) return fault("invalid number");
    while (at_ != n && digit(text_[at_])) ++at_;
  }
  if (at_ != n && (text_[at_] == 'e' || text_[at_] == 'E')) {
    ++at_;
    if (at_ != n && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    if (at_ == n || !digit(text_[at_])) return fault("invalid number");
    while (at_ != n && digit(text_[at_])) ++at_;
  }
  return true;
}

bool Reader::hex4(unsigned& out) {
  // With fewer than four bytes left, the cursor moves to the end so the fault reports end of input
  // there; a bad hex digit faults at the first digit of the group, since at_ has not moved yet.
  if (text_.size() - at_ < 4) {
    at_ = text_.size();
    return fault("unexpected end of input in a string");
  }
  out = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int h = util::hex_digit(text_[at_ + i]);
    if (h < 0) return fault("invalid unicode escape");
    out = out * 16 + static_cast<unsigned>(h);
  }
  at_ += 4;
  return true;
}

// On entry at_ is on the opening quote, and on success it is one past the closing quote. escaped_
// records whether any backslash occurred, which lets decoded() copy the raw text unchanged when
// none did.
bool Reader::string() {
  escaped_ = false;
  ++at_;  // opening quote
  const auto* b = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t n = text_.size();
  for (;;) {
    std::size_t i = at_;
    // In this fast scan, ASCII bytes are stepped over one at a time, and a byte of 0x80 or more
    // must begin a complete UTF-8 sequence whose length utf8_sequence_at gives; a result of 0
    // faults at that byte.
    while (i != n) {
      const unsigned char c = b[i];
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c < 0x80) {
        ++i;
        continue;
      }
      const std::size_t len = util::utf8_sequence_at(text_, i);
      if (len == 0) {
        at_ = i;
        return fault("invalid UTF-8 in a string");
      }
      i += len;
    }
    at_ = i;
    if (at_ == n) return fault("unexpected end of input in a string");
    const char c = text_[at_];
    if (c == '"') {
      ++at_;
      return true;
    }
    if (c != '\\') return fault("control character in a string");
    escaped_ = true;
    ++at_;
    if (at_ == n) return fault("unexpected end of input in a string");
    // at_++ moves past the escape letter, so each case carries on from the byte after it.
    switch (text_[at_++]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': break;
      case 'u': {
        unsigned unit = 0;
        if (!hex4(unit)) return false;
        if (options_.lone_surrogates) break;
        if (low_surrogate(unit)) return fault("lone surrogate in a unicode escape");
        if (high_surrogate(unit)) {
          unsigned low = 0;
          if (n - at_ < 2 || text_[at_] != '\\' || text_[at_ + 1] != 'u')
            return fault("lone surrogate in a unicode escape");
          at_ += 2;
          if (!hex4(low)) return false;
          if (!low_surrogate(low)) return fault("lone surrogate in a unicode escape");
        }
        break;
      }
      default:
        // The step back makes the fault point at the bad escape letter rather than the byte after
        // it.
        --at_;
        return fault("invalid escape in a string");
    }
  }
}

void Reader::decoded(std::string& out) const {
  const std::string_view text = raw();
  if (!escaped_) {
    out.append(text);
    return;
  }
  const auto unit_at = [&](std::size_t k) {
    unsigned unit = 0;
    for (std::size_t d = 0; d < 4; ++d) unit = unit << 4 | static_cast<unsigned>(util::hex_digit(text[k + d]));
    return unit;
  };
  for (std::size_t k = 0; k < text.size();) {
    const std::size_t slash = text.find('\\', k);
    if (slash == std::string_view::npos) {
      out.append(text.substr(k));
      return;
    }
    out.append(text.substr(k, slash - k));
    const char e = text[slash + 1];
    k = slash + 2;
    if (e != 'u') {
      // The letter's position in FROM picks its character in TO; for example, n at index 5 gives a
      // newline.
      static constexpr std::string_view FROM = "\"\\/bfnrt", TO = "\"\\/\b\f\n\r\t";
      out += TO[FROM.find(e)];
      continue;
    }
    unsigned unit = unit_at(k);
    k += 4;
    if (high_surrogate(unit) && k + 6 <= text.size() && text[k] == '\\' && text[k + 1] == 'u') {
      if (const unsigned low = unit_at(k + 2); low_surrogate(low)) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        k += 6;
      }
    }
    util::append_utf8(out, unit);
  }
}

// memchr finds the first quote after the opening one, escaped or not, and the span is returned
// without checking UTF-8, control characters or escapes.
std::optional<std::string_view> Reader::unchecked_string_ahead() const {
  if (peek() != '"') return std::nullopt;
  const void* quote = std::memchr(text_.data() + at_ + 1, '"', text_.size() - at_ - 1);
  if (!quote) return std::nullopt;
  const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(quote) - text_.data());
  return text_.substr(at_ + 1, close - at_ - 1);
}

// It sets the same state a checked read would, with escaped_ false so that decoded() copies the
// text as it is. A fault that after_value raises, such as trailing text after a top-level string,
// stays stored, so the next call to next() returns false.
void Reader::skip_unchecked_string(std::string_view text) {
  before_value_ = false;
  begin_ = at_;
  raw_from_ = static_cast<std::size_t>(text.data() - text_.data());
  raw_to_ = raw_from_ + text.size();
  at_ = raw_to_ + 1;
  escaped_ = false;
  after_value();
}

// It scans with a local pointer and writes at_ back through stop before every return, since
// close() and fault() work from at_. Clearing first up front makes the frame expect a separator or
// a close after whatever is read next.
bool Reader::take_bytes(std::vector<std::uint8_t>& out, bool& all) {
  all = false;
  skip_blanks();
  stack_.back().first = false;
  // Locals in the loop: the pushes could alias the members otherwise.
  const char* const base = text_.data();
  const char* const end = base + text_.size();
  const char* p = base + at_;
  const auto blanks = [&] {
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  };
  const auto stop = [&](bool ok) {
    at_ = static_cast<std::size_t>(p - base);
    return ok;
  };
  Token token;
  // An empty array [] closes here, taking no bytes.
  if (p != end && *p == ']') {
    all = true;
    return stop(true) && close(token, Token::array_end);
  }
  for (;;) {
    if (p == end) {
      stop(true);
      return fault("unexpected end of input, expected a value");
    }
    // One to three digits not followed by more of a number.
    const char* q = p;
    // At most four digits are read, which is enough to tell a three-digit number from a longer
    // one, and v cannot overflow.
    unsigned v = 0;
    while (q != end && digit(*q) && q - p < 4) v = v * 10 + static_cast<unsigned>(*q++ - '0');
    const auto k = q - p;
    const bool ends = q == end || !(digit(*q) || *q == '.' || *q == 'e' || *q == 'E');
    // Any other element ends the run: in [7, 300] the 7 is taken and the reader stops on the 3
    // with before_value_ set, so the caller's next call to next() reads 300 as a number. In 07 the
    // leading zero stops the run and the number grammar then rejects it.
    if (k == 0 || !ends || k > 3 || v > 255 || (k > 1 && *p == '0')) {
      before_value_ = true;
      return stop(true);
    }
    out.push_back(static_cast<std::uint8_t>(v));
    p = q;
    blanks();
    if (p == end) {
      stop(true);
      return fault("unexpected end of input in an array");
    }
    if (*p == ',') {
      ++p;
      blanks();
      continue;
    }
    // stop runs before close so that close finds at_ on the bracket.
    stop(true);
    if (*p == ']') {
      all = true;
      return close(token, Token::array_end);
    }
    return fault("expected `,` or `]` in an array");
  }
}

// Only the cursor and the frame are reset; bytes already appended to take_bytes' output stay there
// for the caller to deal with.
void Reader::rewind_array(std::size_t offset) {
  at_ = offset;
  stack_.back().first = true;
  before_value_ = false;
}

}  // namespace pagemint::json
