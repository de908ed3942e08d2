#pragma once
// Invoke arguments whose byte arrays travel beside the JSON text instead of inside it: the text
// holds {"\u0000bytes": <index>} where an array of bytes was, and the bytes come as blobs.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "util/result.hpp"
#include "util/shared_bytes.hpp"

namespace pagemint::json {

// The member name of a blob placeholder: a NUL and "bytes".
inline constexpr std::string_view BLOB_KEY{"\0bytes", 6};

// Parses `text` and puts blob i (in compact byte form, sharing its bytes) where the placeholder
// of index i is. Without blobs this is parse(). A placeholder whose index names no blob fails.
Result<Value> parse_with_blobs(std::string_view text, std::span<const SharedBytes> blobs);

}  // namespace pagemint::json
