# cmake -DSOURCE=<file> -DOUTPUT=<header> -DNAME=<identifier> -P embed_text.cmake
# Writes a header defining pagemint::generated::<NAME>, a std::string_view of the file's bytes.
# A byte array rather than a string literal: no escaping to get wrong, no literal length limit.

file(READ "${SOURCE}" hex HEX)
# Sixteen bytes a line.
string(REGEX REPLACE "(................................)" "\\1\n  " hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}" "#pragma once
// Generated from ${SOURCE} by cmake/embed_text.cmake.

#include <string_view>

namespace pagemint::generated {

inline constexpr char ${NAME}_BYTES[] = {
  ${bytes}'\\0'};
inline constexpr std::string_view ${NAME}{${NAME}_BYTES, sizeof ${NAME}_BYTES - 1};

}  // namespace pagemint::generated
")
