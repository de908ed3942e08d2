/*
 * Parses JSON whose byte arrays were sent as blobs, then walks the tree and replaces each
 * placeholder, an object whose one member is BLOB_KEY holding an index, with the blob it names in
 * compact byte form. Objects and general arrays are rebuilt on the way down, and the first error
 * found anywhere is returned as it is.
 */
#include "json/blobs.hpp"

#include <optional>
#include <string>

namespace pagemint::json {

namespace {

// The blob index a placeholder names: none for any other value, an error for a bad index.
Result<std::optional<std::size_t>> placeholder_index(const Value& v, std::size_t count) {
  if (!v.is_object()) return std::optional<std::size_t>();
  auto members = v.members();
  // An object with any member besides the key, or a key with another name, stays an ordinary
  // object.
  if (members.size() != 1 || members[0].name != BLOB_KEY) return std::optional<std::size_t>();
  const Value& index = members[0].value;
  if (!index.is_integer() || index.is_negative() || index.as_uint() >= count) {
    return fail("invalid bytes reference " + describe(index));
  }
  return std::optional<std::size_t>(static_cast<std::size_t>(index.as_uint()));
}

Result<Value> put_back(const Value& v, std::span<const SharedBytes> blobs) {
  auto index = placeholder_index(v, blobs.size());
  if (!index) return tl::unexpected(index.error());
  if (*index) return Value::make_bytes(blobs[**index]);
  if (v.is_object()) {
    auto members = v.members();
    Value::Object out;
    out.reserve(members.size());
    for (const Member& m : members) {
      auto value = put_back(m.value, blobs);
      if (!value) return value;
      out.push_back(Member{m.name, std::move(*value)});
    }
    return Value::make_object(std::move(out));
  }
  // A compact byte array holds only numbers, so it cannot contain a placeholder and is returned
  // unchanged.
  if (v.is_array() && !v.is_bytes()) {
    Value::Array out;
    out.reserve(v.size());
    for (const Value& item : v.items()) {
      auto value = put_back(item, blobs);
      if (!value) return value;
      out.push_back(std::move(*value));
    }
    return Value::make_array(std::move(out));
  }
  return v;
}

}  // namespace

Result<Value> parse_with_blobs(std::string_view text, std::span<const SharedBytes> blobs) {
  auto value = parse(text);
  // Without blobs the tree is not walked, so any placeholder objects stay in it as written.
  if (!value || blobs.empty()) return value;
  return put_back(*value, blobs);
}

}  // namespace pagemint::json
