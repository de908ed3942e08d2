/*
 * Builds and queries the JSON value tree. parse drives a Reader token by token, keeps its own
 * stack of open containers and places each finished value in the innermost one, or as the root. A
 * value is a variant whose slot decides its kind: negative and non-negative 64-bit integers sit in
 * separate slots, a wider integer keeps its digits beside its nearest double, and an array whose
 * elements are all 0..255 is stored in compact byte form. Objects are kept sorted by name with one
 * member per name, which find's binary search relies on.
 */
#include "json/value.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "util/numfmt.hpp"

namespace pagemint::json {

// Only negative values take the signed slot; as_int relies on this and reads any other integer
// from the unsigned slot.
Value Value::make_integer(std::int64_t i) {
  if (i < 0) return Value(Store(std::in_place_index<3>, i));
  return Value(Store(std::in_place_index<2>, static_cast<std::uint64_t>(i)));
}

Value Value::make_object(Object members) {
  auto by_name = [](const Member& a, const Member& b) { return a.name < b.name; };
  // The sort is skipped when the members already arrive in order; being stable, it keeps equal
  // names in text order, which the pass below needs.
  if (!std::is_sorted(members.begin(), members.end(), by_name)) {
    std::stable_sort(members.begin(), members.end(), by_name);
  }
  // Keep the last of each run of equal names: the text's later value wins.
  std::size_t out = 0;
  // Example: names b, a, b sort to a, b(first), b(second); the first b has an equal name after it
  // and is skipped, leaving a and the second b.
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
    // The wide slot also reports integer, so describe asks is_wide_integer first, since as_int
    // reads only the 64-bit slots.
    case 9: return Kind::integer;
    default: return Kind::object;
  }
}

// std::get throws bad_variant_access for a value outside the two 64-bit integer slots.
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

// A compact byte array hands out each element as a new unsigned integer value, so callers see the
// same elements in either array form.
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

// A compact array and a general array are compared element by element, so a byte array equals a
// general array holding the same integers; every other pair uses the variant's comparison, where
// different slots are unequal.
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

bool digit(char c) { return c >= '0' && c <= '9'; }

// For a number the double cannot hold: true when it is too small (rounds to zero) rather than too
// large. Decided from the decimal exponent of its first significant digit.
bool underflows(const char* int_start, const char* int_end, const char* exp_start, const char* end) {
  // Examples: 1e-400 has its first digit at order 0, plus -400, so it underflows; 0.00012e-400
  // skips three zeros after the point for order -4, then -404; 1e400 reaches order 400, which is
  // too large.
  long long order = 0;
  const char* q = int_start;
  while (q != int_end && *q == '0') ++q;
  if (q != int_end) {
    order = int_end - q - 1;
  } else if (int_end != end && *int_end == '.') {
    const char* f = int_end + 1;
    long long zeros = 0;
    while (f != end && *f == '0') {
      ++f;
      ++zeros;
    }
    if (f == end || !digit(*f)) return true;  // all zero
    order = -zeros - 1;
  } else {
    return true;
  }
  if (exp_start) {
    const char* e = exp_start;
    const bool neg = *e == '-';
    if (*e == '-' || *e == '+') ++e;
    long long exp = 0;
    while (e != end && digit(*e)) {
      // Exponent digits past a billion stop adding to the counter, so a huge written exponent
      // cannot overflow it, and its sign still decides the result.
      if (exp < 1'000'000'000) exp = exp * 10 + (*e - '0');
      ++e;
    }
    order += neg ? -exp : exp;
  }
  return order < 0;
}

// The value of a number the reader has read (its form is right); false, with the reader's fault
// set, for one beyond what a double holds.
bool number_value(Reader& reader, Value& out) {
  // Integer texts that fit in 64 bits become exact integers: non-negative ones as unsigned,
  // negative ones down to -9223372036854775808 as signed; -0 becomes unsigned 0.
  const std::string_view text = reader.raw();
  const char* start = text.data();
  const char* end = start + text.size();
  const char* p = start;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::uint64_t magnitude = 0;
  bool wide = false;  // more than 64 bits
  const char* int_start = p;
  while (p != end && digit(*p)) {
    const auto d = static_cast<std::uint64_t>(*p - '0');
    // This flags overflow before it happens, for example on 18446744073709551616 (2^64); magnitude
    // wraps afterwards, but a wide number never uses it.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) wide = true;
    magnitude = magnitude * 10 + d;
    ++p;
  }
  const char* int_end = p;
  // Any byte left after the integer digits is a . or an exponent, since the reader has already
  // checked the form.
  const bool floating = p != end;
  const char* exp_start = nullptr;
  if (floating) {
    while (p != end && *p != 'e' && *p != 'E') ++p;
    if (p != end) exp_start = p + 1;
  }
  if (!floating && !wide) {
    if (!negative || magnitude == 0) {
      out = Value::make_unsigned(magnitude);
      return true;
    }
    // limit is 2^63, the magnitude of INT64_MIN, which no positive int64 can be negated into, so
    // it is handled apart.
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (magnitude <= limit) {
      out = Value::make_integer(magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                                   : -static_cast<std::int64_t>(magnitude));
      return true;
    }
  }
  double d = 0;
  // Everything else reaches from_chars: fractions, exponents, and integers wider than 64 bits or
  // below INT64_MIN.
  auto [ptr, ec] = std::from_chars(start, end, d, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // An out-of-range result is a fault only when the number is too large; one too small becomes a
    // zero that keeps its sign.
    if (!underflows(int_start, int_end, exp_start, end)) return reader.fault_at(reader.token_begin(), "number out of range");
    d = negative ? -0.0 : 0.0;
  } else if (ec != std::errc{} || ptr != end) {
    return reader.fault_at(reader.token_begin(), "invalid number");
  }
  if (!floating) {
    // Written as an integer, so it stays one, however wide.
    out = Value::make_wide_integer(std::string(start, end), d);
    return true;
  }
  out = Value::make_floating(d);
  return true;
}

// An array or object being read, with what it holds so far.
struct Open {
  bool object = false;
  Value::Array items;
  Value::Object members;
  std::string name;  // the member whose value comes next
};

}  // namespace

// This is iterative: open mirrors the reader's stack, and MAX_DEPTH bounds both, so deep nesting
// costs heap memory, not native stack.
Result<Value> parse(std::string_view text) {
  Reader reader(text, {.max_depth = static_cast<std::size_t>(MAX_DEPTH)});
  std::vector<Open> open;
  Value root;
  const auto put = [&](Value v) {
    if (open.empty()) {
      root = std::move(v);
    } else if (Open& o = open.back(); o.object) {
      // A value inside an object takes the pending name, which is then cleared because Token::name
      // appends to it.
      o.members.push_back({std::move(o.name), std::move(v)});
      o.name.clear();
    } else {
      o.items.push_back(std::move(v));
    }
  };
  for (;;) {
    Token token;
    if (!reader.next(token)) return fail(reader.fault_text());
    switch (token) {
      case Token::end: return root;
      case Token::object_begin:
        open.emplace_back().object = true;
        break;
      case Token::array_begin: {
        // Compact while every element is an integer 0..255; the general form from the first
        // element that is not.
        Value::Bytes bytes;
        bool all = false;
        // When not all elements are taken, the reader stands before the first other element, and
        // the array's frame already expects a separator after it.
        if (!reader.take_bytes(bytes, all)) return fail(reader.fault_text());
        if (all) {
          bytes.shrink_to_fit();
          put(Value::make_bytes(std::move(bytes)));
          break;
        }
        Open array;
        // The bytes already taken become the first items, ahead of the element the reader now
        // stands at.
        array.items.reserve(bytes.size() + 1);
        for (auto x : bytes) array.items.push_back(Value::make_unsigned(x));
        open.push_back(std::move(array));
        break;
      }
      case Token::object_end: {
        // make_object sorts the members and drops duplicates, so the last value of a repeated name
        // wins.
        Value v = Value::make_object(std::move(open.back().members));
        open.pop_back();
        put(std::move(v));
        break;
      }
      case Token::array_end: {
        Value v = Value::make_array(std::move(open.back().items));
        open.pop_back();
        put(std::move(v));
        break;
      }
      // decoded appends, so the name must be empty here, and put clears it after each member.
      case Token::name: reader.decoded(open.back().name); break;
      case Token::string: {
        std::string s;
        reader.decoded(s);
        put(Value::make_string(std::move(s)));
        break;
      }
      case Token::number: {
        Value v;
        // number_value sets the reader's fault at the number's start, so fault_text gives the
        // number's place.
        if (!number_value(reader, v)) return fail(reader.fault_text());
        put(std::move(v));
        break;
      }
      case Token::literal_true: put(Value::make_boolean(true)); break;
      case Token::literal_false: put(Value::make_boolean(false)); break;
      case Token::null: put(Value()); break;
    }
  }
}

}  // namespace pagemint::json
