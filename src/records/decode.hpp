#pragma once
// Decoding of the records from a parsed JSON tree. Pure: kinds and shapes are checked, values
// are not limited. Every record is accepted as an object keyed by member name (members visited
// in ascending byte order of their names, unknown names skipped, then the first missing
// required member reported in declaration order) or as an array by position. The first failure
// ends decoding with one sentence such as "invalid type: string \"12\", expected f64",
// "invalid value: integer `256`, expected u8", "invalid length 2, expected a tuple of size 3"
// or "missing field `top`"; there is no partial record. How numbers at the edges of 64 bits
// and "-0" are read is decided by the parser (json/value.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "records/records.hpp"
#include "util/result.hpp"

namespace pagemint::records {

Result<TemplateData> deserialize_template_data(const json::Value& value);
Result<Margins> deserialize_margins(const json::Value& value);
Result<Position> deserialize_position(const json::Value& value);
Result<std::vector<TextElement>> deserialize_text_elements(const json::Value& value);
Result<std::vector<ImageElement>> deserialize_image_elements(const json::Value& value);
Result<std::vector<QRCodeElement>> deserialize_qr_code_elements(const json::Value& value);
// Null gives none.
Result<std::optional<Watermark>> deserialize_watermark(const json::Value& value);

Result<QRCodeOptions> deserialize_qr_code_options(const json::Value& value);
// Null gives none.
Result<std::optional<GradientOptions>> deserialize_gradient_options(const json::Value& value);
// A variant name as a string, or an object of one member: the name and a null payload.
Result<GradientDirection> deserialize_gradient_direction(const json::Value& value);
// `payload` is the variant's value when it came as an object member, null when it came as a
// bare string. Unknown names fail before the payload is looked at; a payload must be null.
Result<GradientDirection> match_gradient_direction(std::string_view name, const json::Value* payload);

// The plain kinds that command arguments use: a JSON string ("a string"), and an array of
// integers 0..255 ("a sequence", each element "u8").
Result<std::string> deserialize_string(const json::Value& value);
Result<std::vector<std::uint8_t>> deserialize_bytes(const json::Value& value);

// Parses a JSON text and decodes it as a design; a parse failure gives the parser's sentence.
Result<TemplateData> decode_template_text(std::string_view text);

}  // namespace pagemint::records
