#pragma once
// Our JSON tree and its parser, which reads with json::Reader (json/reader.hpp). Built for the
// invoke payloads: object members are kept in ascending byte order of their names (so decoders
// visit them in that order), the last of repeated names wins, integers stay apart from floating
// numbers, and an array whose elements are all integers 0..255 is stored as plain bytes (a 5 MiB
// image costs 5 MiB, not a tree node per byte).
//
// Two edges of the number grammar, decided here:
// - An integer (no fraction, no exponent) that does not fit 64 bits, below -2^63 or above
//   2^64-1, stays an integer, kept as its digits and its nearest double (a wide integer):
//   f64 members take it as any number; integer members refuse it as a value out of their range,
//   named by its digits.
// - "-0" is the integer zero: it is written without fraction or exponent, so it is an integer,
//   and integers have no negative zero. "-0.0" and "-0e0" are the floating number -0.0.
//
// Text must be UTF-8; strings are validated and escapes decoded, so every string in the tree
// is valid UTF-8 (an escaped lone surrogate is refused). Nesting is limited to
// `MAX_DEPTH` arrays and objects.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.hpp"
#include "util/shared_bytes.hpp"

namespace pagemint::json {

// Deepest nesting of arrays and objects that `parse` accepts.
inline constexpr int MAX_DEPTH = 256;

enum class Kind : std::uint8_t { null, boolean, integer, floating, string, array, object };

struct Member;

class Value {
 public:
  using Array = std::vector<Value>;
  using Bytes = std::vector<std::uint8_t>;
  using Object = std::vector<Member>;

  Value();  // null

  static Value make_null();
  static Value make_boolean(bool b);
  static Value make_integer(std::int64_t i);
  static Value make_unsigned(std::uint64_t u);
  static Value make_floating(double d);
  // An integer beyond 64 bits: its decimal digits (with a leading '-' when negative) and nearest double.
  static Value make_wide_integer(std::string digits, double nearest);
  static Value make_string(std::string s);
  static Value make_array(Array items);
  // An array of integers 0..255 in compact form (a vector is taken over, not copied).
  static Value make_bytes(SharedBytes bytes);
  // Sorts the members by name (byte order); of repeated names the last one stays.
  static Value make_object(Object members);

  Kind kind() const;
  bool is_null() const { return v_.index() == 0; }
  bool is_boolean() const { return v_.index() == 1; }
  bool is_integer() const { return v_.index() == 2 || v_.index() == 3; }
  bool is_floating() const { return v_.index() == 4; }
  bool is_number() const { return is_integer() || is_floating() || is_wide_integer(); }
  // An integer beyond 64 bits: it is no is_integer(), but its kind is Kind::integer.
  bool is_wide_integer() const { return v_.index() == 9; }
  const std::string& wide_digits() const { return std::get<9>(v_).digits; }
  bool is_string() const { return v_.index() == 5; }
  bool is_array() const { return v_.index() == 6 || v_.index() == 7; }
  bool is_object() const { return v_.index() == 8; }

  // Boolean: its value.
  bool as_boolean() const { return std::get<1>(v_); }
  // Integer: true when below zero. Negative integers are read with as_int, others with as_uint.
  bool is_negative() const { return v_.index() == 3; }
  std::uint64_t as_uint() const { return std::get<2>(v_); }
  std::int64_t as_int() const;  // any integer in [-2^63, 2^63-1]
  // Integer or floating: the nearest double.
  double as_double() const;
  // String: its UTF-8 text.
  const std::string& as_string() const { return std::get<5>(v_); }

  // Array: the number of elements (in either form); object: the number of members.
  std::size_t size() const;
  // Array in compact form: its bytes. An empty array may be in either form.
  bool is_bytes() const { return v_.index() == 7; }
  std::span<const std::uint8_t> bytes() const { return std::get<7>(v_).span(); }
  // The same bytes, to hold without copying them.
  const SharedBytes& shared_bytes() const { return std::get<7>(v_); }
  // Array in general form: its elements.
  std::span<const Value> items() const { return std::get<6>(v_); }
  // Array in either form: element i (< size()) by value; cheap for bytes, copies otherwise,
  // so prefer bytes()/items() in loops.
  Value element(std::size_t i) const;

  // Object: its members in ascending byte order of their names, names unique.
  std::span<const Member> members() const;
  // Object: the member of this exact name, or null when absent (or when this is no object).
  const Value* find(std::string_view name) const;

  bool operator==(const Value& other) const;

 private:
  struct WideInteger {
    std::string digits;
    double nearest = 0;
    bool operator==(const WideInteger&) const = default;
  };
  using Store = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                             std::string, Array, SharedBytes, Object, WideInteger>;
  explicit Value(Store s);
  Store v_;
};

struct Member {
  std::string name;
  Value value;
  bool operator==(const Member&) const = default;
};

// Defined here, where Member is complete: the variant needs it.
inline Value::Value() = default;
inline Value::Value(Store s) : v_(std::move(s)) {}
inline Value Value::make_null() { return Value(); }
inline Value Value::make_boolean(bool b) { return Value(Store(std::in_place_index<1>, b)); }
inline Value Value::make_unsigned(std::uint64_t u) { return Value(Store(std::in_place_index<2>, u)); }
inline Value Value::make_floating(double d) { return Value(Store(std::in_place_index<4>, d)); }
inline Value Value::make_wide_integer(std::string digits, double nearest) {
  return Value(Store(std::in_place_index<9>, WideInteger{std::move(digits), nearest}));
}
inline Value Value::make_string(std::string s) { return Value(Store(std::in_place_index<5>, std::move(s))); }
inline Value Value::make_array(Array items) { return Value(Store(std::in_place_index<6>, std::move(items))); }
inline Value Value::make_bytes(SharedBytes bytes) { return Value(Store(std::in_place_index<7>, std::move(bytes))); }

// Parses one JSON text (surrounding blanks allowed, nothing else after the value). Fails with
// a sentence naming the fault and where it is, e.g. "expected a value at line 1 column 1".
Result<Value> parse(std::string_view text);

// How a value met is named in decoding failures: "null", "boolean `true`", "integer `-1`",
// "floating point `1.0`" (shortest round-trip form), "string \"a\\\"b\"" (JSON-escaped),
// "sequence", "map".
std::string describe(const Value& value);

}  // namespace pagemint::json
