#include "json/value.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "json/writer.hpp"
#include "util/hex.hpp"
#include "util/numfmt.hpp"
#include "util/utf8.hpp"

namespace pagemint::json {

Value Value::make_integer(std::int64_t i) {
  if (i < 0) return Value(Store(std::in_place_index<3>, i));
  return Value(Store(std::in_place_index<2>, static_cast<std::uint64_t>(i)));
}

Value Value::make_object(Object members) {
  auto by_name = [](const Member& a, const Member& b) { return a.name < b.name; };
  if (!std::is_sorted(members.begin(), members.end(), by_name)) {
    std::stable_sort(members.begin(), members.end(), by_name);
  }
  // Keep the last of each run of equal names: the text's later value wins.
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  return Value(Store(std::in_place_index<8>, std::move(members)));
}

Kind Value::kind() const {
  switch (v_.index()) {
    case 0: return Kind::null;
    case 1: return Kind::boolean;
    case 2:
    case 3: return Kind::integer;
    case 4: return Kind::floating;
    case 5: return Kind::string;
    case 6:
    case 7: return Kind::array;
    case 9: return Kind::integer;
    default: return Kind::object;
  }
}

std::int64_t Value::as_int() const {
  if (v_.index() == 3) return std::get<3>(v_);
  return static_cast<std::int64_t>(std::get<2>(v_));
}

double Value::as_double() const {
  switch (v_.index()) {
    case 2: return static_cast<double>(std::get<2>(v_));
    case 3: return static_cast<double>(std::get<3>(v_));
    case 9: return std::get<9>(v_).nearest;
    default: return std::get<4>(v_);
  }
}

std::size_t Value::size() const {
  switch (v_.index()) {
    case 6: return std::get<6>(v_).size();
    case 7: return std::get<7>(v_).size();
    case 8: return std::get<8>(v_).size();
    default: return 0;
  }
}

Value Value::element(std::size_t i) const {
  if (v_.index() == 7) return make_unsigned(std::get<7>(v_)[i]);
  return std::get<6>(v_)[i];
}

std::span<const Member> Value::members() const { return std::get<8>(v_); }

const Value* Value::find(std::string_view name) const {
  if (!is_object()) return nullptr;
  const auto& ms = std::get<8>(v_);
  auto it = std::lower_bound(ms.begin(), ms.end(), name,
                             [](const Member& m, std::string_view n) { return m.name < n; });
  if (it == ms.end() || it->name != name) return nullptr;
  return &it->value;
}

bool Value::operator==(const Value& other) const {
  if (is_array() && other.is_array() && is_bytes() != other.is_bytes()) {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
      if (!(element(i) == other.element(i))) return false;
    }
    return true;
  }
  return v_ == other.v_;
}

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return value.as_boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::integer:
      if (value.is_wide_integer()) return "integer `" + value.wide_digits() + "`";
      return "integer `" +
             (value.is_negative() ? std::to_string(value.as_int()) : std::to_string(value.as_uint())) + "`";
    case Kind::floating: return "floating point `" + numfmt::shortest(value.as_double()) + "`";
    case Kind::string: return "string " + string_text(value.as_string());
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "null";
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  Result<Value> document() {
    Value v;
    skip_blanks();
    if (!value(v, 0)) return failure();
    skip_blanks();
    if (p_ != end_) {
      error_ = "trailing characters after the value";
      return failure();
    }
    return v;
  }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  const char* error_ = nullptr;

  tl::unexpected<ErrorMessage> failure() const {
    std::size_t line = 1, column = 1;
    for (const char* q = begin_; q < p_; ++q) {
      if (*q == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) {
        ++column;  // count characters, not UTF-8 continuation bytes
      }
    }
    return fail(std::string(error_) + " at line " + std::to_string(line) + " column " + std::to_string(column));
  }

  bool fault(const char* what) {
    error_ = what;
    return false;
  }

  void skip_blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) {
      return fault("expected a value");
    }
    p_ += n;
    return true;
  }

  bool value(Value& out, int depth) {
    if (p_ == end_) return fault("unexpected end of input, expected a value");
    switch (*p_) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = Value::make_string(std::move(s));
        return true;
      }
      case 't':
        if (!literal("true", 4)) return false;
        out = Value::make_boolean(true);
        return true;
      case 'f':
        if (!literal("false", 5)) return false;
        out = Value::make_boolean(false);
        return true;
      case 'n':
        if (!literal("null", 4)) return false;
        out = Value();
        return true;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
        return fault("expected a value");
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(Value& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !digit(*p_)) return fault("invalid number");
    std::uint64_t magnitude = 0;
    bool wide = false;  // more than 64 bits
    const char* int_start = p_;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && digit(*p_)) {
        const auto d = static_cast<std::uint64_t>(*p_ - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) wide = true;
        magnitude = magnitude * 10 + d;
        ++p_;
      }
    }
    const char* int_end = p_;
    bool floating = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return fault("invalid number");
      while (p_ != end_ && digit(*p_)) ++p_;
      floating = true;
    }
    const char* exp_start = nullptr;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      exp_start = p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return fault("invalid number");
      while (p_ != end_ && digit(*p_)) ++p_;
      floating = true;
    }
    if (!floating && !wide) {
      if (!negative || magnitude == 0) {
        out = Value::make_unsigned(magnitude);
        return true;
      }
      constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
      if (magnitude <= limit) {
        out = Value::make_integer(magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(magnitude));
        return true;
      }
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(start, p_, d, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
      if (!underflows(int_start, int_end, exp_start)) {
        p_ = start;
        return fault("number out of range");
      }
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || ptr != p_) {
      p_ = start;
      return fault("invalid number");
    }
    if (!floating) {
      // Written as an integer, so it stays one, however wide.
      out = Value::make_wide_integer(std::string(start, p_), d);
      return true;
    }
    out = Value::make_floating(d);
    return true;
  }

  // For a number the double cannot hold: true when it is too small (rounds to zero) rather
  // than too large. Decided from the decimal exponent of its first significant digit.
  bool underflows(const char* int_start, const char* int_end, const char* exp_start) const {
    long long order = 0;
    const char* q = int_start;
    while (q != int_end && *q == '0') ++q;
    if (q != int_end) {
      order = int_end - q - 1;
    } else if (int_end != p_ && *int_end == '.') {
      const char* f = int_end + 1;
      long long zeros = 0;
      while (f != p_ && *f == '0') {
        ++f;
        ++zeros;
      }
      if (f == p_ || !digit(*f)) return true;  // all zero
      order = -zeros - 1;
    } else {
      return true;
    }
    if (exp_start) {
      const char* e = exp_start;
      const bool neg = *e == '-';
      if (*e == '-' || *e == '+') ++e;
      long long exp = 0;
      while (e != p_ && digit(*e)) {
        if (exp < 1'000'000'000) exp = exp * 10 + (*e - '0');
        ++e;
      }
      order += neg ? -exp : exp;
    }
    return order < 0;
  }

  bool hex4(unsigned& out) {
    if (end_ - p_ < 4) {
      p_ = end_;
      return fault("unexpected end of input in a string");
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = util::hex_digit(p_[i]);
      if (h < 0) return fault("invalid unicode escape");
      out = out * 16 + static_cast<unsigned>(h);
    }
    p_ += 4;
    return true;
  }

  // Length of the well-formed UTF-8 sequence at p_ (lead byte >= 0x80), or 0.
  std::size_t utf8_sequence() const {
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    const std::size_t left = static_cast<std::size_t>(end_ - p_);
    auto cont = [&](std::size_t i) { return i < left && (u[i] & 0xC0) == 0x80; };
    const unsigned char c = u[0];
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) return 0;
      if (c == 0xE0 && u[1] < 0xA0) return 0;   // overlong
      if (c == 0xED && u[1] >= 0xA0) return 0;  // surrogate
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return 0;
      if (c == 0xF0 && u[1] < 0x90) return 0;   // overlong
      if (c == 0xF4 && u[1] >= 0x90) return 0;  // above U+10FFFF
      return 4;
    }
    return 0;
  }

  bool string(std::string& s) {
    ++p_;  // opening quote
    for (;;) {
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++p_;
          continue;
        }
        const std::size_t n = utf8_sequence();
        if (n == 0) {
          s.append(run, p_);
          return fault("invalid UTF-8 in a string");
        }
        p_ += n;
      }
      s.append(run, p_);
      if (p_ == end_) return fault("unexpected end of input in a string");
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') return fault("control character in a string");
      ++p_;
      if (p_ == end_) return fault("unexpected end of input in a string");
      const char e = *p_++;
      switch (e) {
        case '"': s.push_back('"'); break;
        case '\\': s.push_back('\\'); break;
        case '/': s.push_back('/'); break;
        case 'b': s.push_back('\b'); break;
        case 'f': s.push_back('\f'); break;
        case 'n': s.push_back('\n'); break;
        case 'r': s.push_back('\r'); break;
        case 't': s.push_back('\t'); break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fault("lone surrogate in a unicode escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fault("lone surrogate in a unicode escape");
            p_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fault("lone surrogate in a unicode escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          util::append_utf8(s, cp);
          break;
        }
        default:
          --p_;
          return fault("invalid escape in a string");
      }
    }
  }

  bool array(Value& out, int depth) {
    if (depth > MAX_DEPTH) return fault("nesting too deep");
    ++p_;  // [
    skip_blanks();
    Value::Bytes bytes;
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      out = Value::make_bytes(std::move(bytes));
      return true;
    }
    // Stay compact while every element is an integer 0..255; switch to the general form at the
    // first element that is not.
    for (;;) {
      if (p_ == end_) return fault("unexpected end of input, expected a value");
      const std::uint8_t* small = nullptr;
      std::uint8_t b = 0;
      if (digit(*p_)) {
        // Fast path for 1 to 3 digits not followed by more of a number.
        const char* q = p_;
        unsigned n = 0;
        int k = 0;
        while (q != end_ && digit(*q) && k < 4) {
          n = n * 10 + static_cast<unsigned>(*q - '0');
          ++q;
          ++k;
        }
        const bool ends = q == end_ || !(digit(*q) || *q == '.' || *q == 'e' || *q == 'E');
        if (ends && k <= 3 && n <= 255 && !(k > 1 && *p_ == '0')) {
          b = static_cast<std::uint8_t>(n);
          small = &b;
          p_ = q;
        }
      }
      if (small) {
        bytes.push_back(b);
      } else {
        Value::Array items;
        items.reserve(bytes.size() + 1);
        for (auto x : bytes) items.push_back(Value::make_unsigned(x));
        Value::Bytes().swap(bytes);
        return general_array(out, depth, std::move(items));
      }
      skip_blanks();
      if (p_ == end_) return fault("unexpected end of input in an array");
      if (*p_ == ',') {
        ++p_;
        skip_blanks();
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        bytes.shrink_to_fit();
        out = Value::make_bytes(std::move(bytes));
        return true;
      }
      return fault("expected `,` or `]` in an array");
    }
  }

  // Continues an array at an element, with the elements before it already in `items`.
  bool general_array(Value& out, int depth, Value::Array items) {
    for (;;) {
      Value v;
      if (!value(v, depth)) return false;
      items.push_back(std::move(v));
      skip_blanks();
      if (p_ == end_) return fault("unexpected end of input in an array");
      if (*p_ == ',') {
        ++p_;
        skip_blanks();
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        out = Value::make_array(std::move(items));
        return true;
      }
      return fault("expected `,` or `]` in an array");
    }
  }

  bool object(Value& out, int depth) {
    if (depth > MAX_DEPTH) return fault("nesting too deep");
    ++p_;  // {
    skip_blanks();
    Value::Object members;
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      out = Value::make_object(std::move(members));
      return true;
    }
    for (;;) {
      if (p_ == end_) return fault("unexpected end of input in an object");
      if (*p_ != '"') return fault("expected a member name in an object");
      Member m;
      if (!string(m.name)) return false;
      skip_blanks();
      if (p_ == end_) return fault("unexpected end of input in an object");
      if (*p_ != ':') return fault("expected `:` after a member name");
      ++p_;
      skip_blanks();
      if (!value(m.value, depth)) return false;
      members.push_back(std::move(m));
      skip_blanks();
      if (p_ == end_) return fault("unexpected end of input in an object");
      if (*p_ == ',') {
        ++p_;
        skip_blanks();
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        out = Value::make_object(std::move(members));
        return true;
      }
      return fault("expected `,` or `}` in an object");
    }
  }
};

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).document(); }

}  // namespace pagemint::json
