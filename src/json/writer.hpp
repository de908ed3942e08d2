#pragma once
// Fast JSON writing for command answers: strings and byte vectors, no tree needed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pagemint::json {

// Appends `text` as a JSON string: double quotes, with \" \\ \b \f \n \r \t and \u00XX for
// the other control characters; everything else, UTF-8 included, is copied as is.
void append_string(std::string& out, std::string_view text);

// Appends bytes as an array of decimal numbers with no blanks: {37, 80, 68, 70} gives
// [37,80,68,70]; no bytes give [].
void append_bytes(std::string& out, std::span<const std::uint8_t> bytes);

inline std::string string_text(std::string_view text) {
  std::string out;
  append_string(out, text);
  return out;
}

inline std::string bytes_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_bytes(out, bytes);
  return out;
}

}  // namespace pagemint::json
