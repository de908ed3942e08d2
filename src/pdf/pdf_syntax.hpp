#pragma once
// What the writer's parts share of PDF syntax: qpdf's object handle, numbers, strings, WinAnsi
// codes and Flate-compressed streams.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// qpdf warns unless told that no old smart-pointer API is used.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "util/result.hpp"

namespace pagemint::pdf::detail {

using QOH = QPDFObjectHandle;

inline constexpr const char* NOT_FINITE = "A page coordinate is beyond the range a PDF can hold: a template value is too large";

// The WinAnsiEncoding code of a character, and the character of a code; none where there is none.
std::optional<std::uint8_t> win_ansi_code(char32_t cp);
std::optional<char32_t> win_ansi_char(unsigned code);

// A PDF literal string: the delimiters and the backslash escaped, bytes outside printable ASCII
// as octal escapes so the content stream stays plain text.
std::string literal_string(std::string_view bytes);
std::string hex_string(std::string_view bytes);
// A character in UTF-16BE as hexadecimal digits (a surrogate pair above the first plane).
std::string utf16_hex(char32_t cp);

// Appends a PDF number (see format_number); false, with nothing appended, when it has none.
bool append_number(std::string& out, double value);

// Compresses the pieces as one stream at a zlib level (-1: zlib's default).
Result<std::string> deflate_parts(std::initializer_list<std::span<const std::uint8_t>> parts, int level = -1);
std::span<const std::uint8_t> as_bytes(std::string_view text);
Result<std::string> deflate(std::span<const std::uint8_t> data);
Result<std::string> deflate(std::string_view data);
// A stream object holding data already Flate-compressed.
QOH flate_stream(QPDF& pdf, std::string compressed);

}  // namespace pagemint::pdf::detail
