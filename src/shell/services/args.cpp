/*
 * Turns a service command's JSON argument text, with byte arrays sent apart put back in place,
 * into an Args that keeps the command's name and a root object. Each typed getter looks its key up
 * through find, which treats a null member as absent, and returns either the value or a refusal
 * made by invalid, naming both key and command. The free json_ functions go the other way, writing
 * answers as JSON text, with a text's invalid UTF-8 replaced first.
 */
#include "shell/services/args.hpp"

#include "json/blobs.hpp"
#include "context/scoped_fs.hpp"
#include "json/writer.hpp"

namespace pagemint::shell::services {

Result<Args> Args::parse(std::string_view command, std::string_view json_text,
                         std::span<const SharedBytes> blobs) {
  std::string_view text = json_text;
  // Blank or whitespace-only text counts as no arguments, so it parses as an empty map; getters
  // then report missing keys rather than a parse error.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) text = "{}";
  auto value = json::parse_with_blobs(text, blobs);
  if (!value) {
    return fail("invalid args for command `" + std::string(command) + "`: " + value.error().message);
  }
  // Only an object is accepted, so every getter can look members up by key; a top-level array or
  // number is refused here.
  if (!value->is_object()) {
    return fail("invalid args for command `" + std::string(command) + "`: expected a map, found " +
                json::describe(*value));
  }
  return Args(std::string(command), std::move(*value));
}

tl::unexpected<ErrorMessage> Args::invalid(std::string_view key, std::string_view why) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(why));
}

// With in_options, only a member of an object-valued "options" is seen; an absent or non-object
// "options" reads as missing, never as an error.
const json::Value* Args::find(std::string_view key, bool in_options) const {
  const json::Value* scope = &root_;
  if (in_options) {
    scope = root_.find("options");
    if (!scope || !scope->is_object()) return nullptr;
  }
  const json::Value* v = scope->find(key);
  // {"x":null} behaves exactly like no "x": optional_string gives nothing, flag gives its
  // fallback, the required getters refuse with "missing required key".
  return v && !v->is_null() ? v : nullptr;
}

Result<std::string> Args::string(std::string_view key, bool in_options) const {
  const json::Value* v = find(key, in_options);
  if (!v) return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  if (!v->is_string()) return invalid(key, "expected a string, found " + json::describe(*v));
  return v->as_string();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key, bool in_options) const {
  const json::Value* v = find(key, in_options);
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return invalid(key, "expected a string, found " + json::describe(*v));
  return std::optional<std::string>(v->as_string());
}

// The fallback covers only an absent or null member; a wrong type such as the text "true" is
// refused, not replaced by the fallback.
Result<bool> Args::flag(std::string_view key, bool fallback, bool in_options) const {
  const json::Value* v = find(key, in_options);
  if (!v) return fallback;
  if (!v->is_boolean()) return invalid(key, "expected a boolean, found " + json::describe(*v));
  return v->as_boolean();
}

Result<std::uint64_t> Args::unsigned_integer(std::string_view key, bool in_options) const {
  const json::Value* v = find(key, in_options);
  if (!v) return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  // Both checks are needed: 1.5 fails is_integer and -1 fails is_negative, each refused with the
  // value described.
  if (!v->is_integer() || v->is_negative()) {
    return invalid(key, "expected an unsigned integer, found " + json::describe(*v));
  }
  return v->as_uint();
}

Result<std::vector<std::string>> Args::strings(std::string_view key, bool in_options) const {
  const json::Value* v = find(key, in_options);
  if (!v) return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  // An array held as bytes is no list of strings; the one exception is an empty array, which may
  // be held that way and reads as an empty list.
  if (!v->is_array() || v->is_bytes()) {
    if (v->is_array() && v->size() == 0) return std::vector<std::string>{};
    return invalid(key, "expected a sequence of strings, found " + json::describe(*v));
  }
  std::vector<std::string> out;
  for (const json::Value& item : v->items()) {
    if (!item.is_string()) return invalid(key, "expected a string, found " + json::describe(item));
    out.push_back(item.as_string());
  }
  return out;
}

// Looked up only at the top level, never inside "options".
Result<std::vector<std::uint8_t>> Args::bytes(std::string_view key) const {
  const json::Value* v = find(key);
  if (!v) return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  if (!v->is_array()) return invalid(key, "expected a sequence of byte values, found " + json::describe(*v));
  if (v->is_bytes()) {
    auto b = v->bytes();
    return std::vector<std::uint8_t>(b.begin(), b.end());
  }
  // An empty array that was not held as bytes is still a valid, empty byte sequence.
  if (v->size() == 0) return std::vector<std::uint8_t>{};
  // The parser keeps an array as bytes only when every element is 0..255; name the first that is not.
  for (const json::Value& item : v->items()) {
    if (!item.is_integer() || item.is_negative() || item.as_uint() > 255) {
      return invalid(key, "expected a byte value 0 to 255, found " + json::describe(item));
    }
  }
  // Fallback refusal when the scan above names no element out of range.
  return invalid(key, "expected a sequence of byte values");
}

// Answers are UTF-8 always: a text from the system that is not (a file name) has its invalid
// sequences replaced, as the page would decode them.
std::string json_string(std::string_view text) { return json::string_text(context::scoped_fs::to_valid_utf8(text)); }

// An absent text is answered as JSON null rather than an empty string.
std::string json_string_or_null(const std::optional<std::string>& text) {
  return text ? json_string(*text) : json_null();
}

}  // namespace pagemint::shell::services
