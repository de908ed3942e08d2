// libFuzzer target: any text either parses or fails with one sentence; any tree either decodes
// as each record or fails with one sentence; what the writer writes reads back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "invariant.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "records/decode.hpp"

namespace {


// Passes a decode result that holds a record, or whose failure carries a non-empty message; a
// failure with an empty message aborts through broken, and libFuzzer keeps that input.
template <class R>
void expect_record_or_sentence(const R& r) {
  if (!r && r.error().message.empty()) broken("a failure without a message");
}

// Walks the parsed tree depth first: each string and bytes value is written back to text and
// parsed again, and must come back equal.
void check_round_trips(const pagemint::json::Value& v) {
  using pagemint::json::Value;
  if (v.is_string()) {
    auto back = pagemint::json::parse(pagemint::json::string_text(v.as_string()));
    if (!back || !back->is_string() || back->as_string() != v.as_string()) broken("string round trip");
  }
  if (v.is_bytes()) {
    auto back = pagemint::json::parse(pagemint::json::bytes_text(v.bytes()));
    if (!back || !(*back == v)) broken("bytes round trip");
  }
  // A bytes value is not descended into here, because the round trip above already checked it as a
  // whole.
  if (v.is_array() && !v.is_bytes()) {
    for (const Value& e : v.items()) check_round_trips(e);
  }
  if (v.is_object()) {
    std::string_view last;
    bool first = true;
    for (const auto& m : v.members()) {
      // Names must rise strictly: "a" then "b" passes, while "a" then "a" (a repeat) or "b" then
      // "a" aborts.
      if (!first && !(last < m.name)) broken("members out of order or repeated");
      // Compares addresses, so the lookup must land on this very member's value and not on an
      // equal value stored elsewhere.
      if (v.find(m.name) != &m.value) broken("lookup by name");
      last = m.name;
      first = false;
      check_round_trips(m.value);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = pagemint::json::parse(text);
  if (!tree) {
    if (tree.error().message.empty()) broken("a parse failure without a message");
    return 0;
  }
  // Every value that parsed must have a non-empty description.
  if (pagemint::json::describe(*tree).empty()) broken("an unnamed value");
  check_round_trips(*tree);
  expect_record_or_sentence(pagemint::records::deserialize_template_data(*tree));
  expect_record_or_sentence(pagemint::records::deserialize_qr_code_options(*tree));
  expect_record_or_sentence(pagemint::records::deserialize_gradient_direction(*tree));
  expect_record_or_sentence(pagemint::records::deserialize_bytes(*tree));
  // The same text decoded twice gives the same answer.
  auto a = pagemint::records::deserialize_template_data(*tree);
  // Decodes the same input again, this time from its raw text instead of from the tree parsed
  // above.
  auto b = pagemint::records::decode_template_text(text);
  // The two must agree on success; when both succeed their records must be equal, and when both
  // fail their errors must be equal. The has_value check comes first, so *b is only read when b
  // holds a value.
  if (a.has_value() != b.has_value() || (a && !(*a == *b)) || (!a && a.error() != b.error())) {
    broken("decoding is not repeatable");
  }
  return 0;
}
