#pragma once
// Reading a service command's JSON arguments, with refusals in the invoke channel's wording.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "util/result.hpp"

namespace pagemint::shell::services {

class Args {
 public:
  // `command` is the full name ("plugin:fs|write_file"), used in refusals.
  // Byte arrays sent apart from the text are put back in place (json/blobs.hpp).
  static Result<Args> parse(std::string_view command, std::string_view json_text,
                            std::span<const SharedBytes> blobs = {});
  Args(std::string command, json::Value value) : command_(std::move(command)), root_(std::move(value)) {}

  const std::string& command() const { return command_; }

  // A member of the arguments, or of their `options` object when `in_options`. Absent and null
  // members count as missing.
  const json::Value* find(std::string_view key, bool in_options = false) const;

  Result<std::string> string(std::string_view key, bool in_options = false) const;
  Result<std::optional<std::string>> optional_string(std::string_view key, bool in_options = false) const;
  Result<bool> flag(std::string_view key, bool fallback, bool in_options = false) const;
  Result<std::uint64_t> unsigned_integer(std::string_view key, bool in_options = false) const;
  Result<std::vector<std::string>> strings(std::string_view key, bool in_options = false) const;
  // A byte array: every element an integer 0..255.
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;

  // "invalid args `<key>` for command `<command>`: <why>"
  tl::unexpected<ErrorMessage> invalid(std::string_view key, std::string_view why) const;

 private:
  std::string command_;
  json::Value root_;
};

// Answers as JSON text.
inline std::string json_null() { return "null"; }
inline std::string json_bool(bool b) { return b ? "true" : "false"; }
std::string json_string(std::string_view text);
std::string json_string_or_null(const std::optional<std::string>& text);

}  // namespace pagemint::shell::services
