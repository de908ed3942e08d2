/*
 * Decodes parsed JSON values into the template records. Each record is accepted either as an
 * object keyed by member name or as an array in member order. The overloads of `read` do the work:
 * scalars check their type and range, while vectors, optionals and records recurse into them. Each
 * record's `Shape` lists its fields as name, whether required, and a decoder through a member
 * pointer. The first failure ends decoding and returns a text message. The public deserialize_*
 * functions decode into a value-initialised result and return it only on success.
 */
#include "records/decode.hpp"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

namespace pagemint::records {
namespace {

using json::Value;
using Status = Result<void>;

// The value is reported as having the wrong kind, for example a string where a number is expected.
tl::unexpected<ErrorMessage> invalid_type(const Value& met, std::string_view expected) {
  return fail("invalid type: " + json::describe(met) + ", expected " + std::string(expected));
}

// The kind is right but the value is not accepted, for example 300 for a u8.
tl::unexpected<ErrorMessage> invalid_value(const Value& met, std::string_view expected) {
  return fail("invalid value: " + json::describe(met) + ", expected " + std::string(expected));
}

tl::unexpected<ErrorMessage> invalid_length(std::size_t length, std::string_view expected) {
  return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

// Calls f with element i of an array in either form, without copying general elements.
template <class F>
Status with_element(const Value& array, std::size_t i, F&& f) {
  // Compact byte arrays hold raw bytes, so element i is rebuilt as an unsigned value. i must be
  // below the array's size.
  if (array.is_bytes()) return f(Value::make_unsigned(array.bytes()[i]));
  return f(array.items()[i]);
}

// Only the specialisations below exist, and `Record` matches exactly the types that have one.
template <class R>
struct Shape;

template <class R>
concept Record = requires { Shape<R>::fields; };

// The kinds, one overload per member type.
Status read(const Value& v, double& out);
Status read(const Value& v, float& out);
Status read(const Value& v, std::string& out);
Status read(const Value& v, bool& out);
Status read(const Value& v, std::uint8_t& out);
Status read(const Value& v, std::uint32_t& out);
Status read(const Value& v, RgbColor& out);
Status read(const Value& v, std::vector<std::uint8_t>& out);
Status read(const Value& v, SharedBytes& out);
Status read(const Value& v, GradientDirection& out);
template <class R>
Status read(const Value& v, std::vector<R>& out);
template <class X>
Status read(const Value& v, std::optional<X>& out);
template <Record R>
Status read(const Value& v, R& out);

Status read(const Value& v, double& out) {
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.as_double();
  return {};
}

Status read(const Value& v, float& out) {
  if (!v.is_number()) return invalid_type(v, "f32");
  // Integers narrow straight to float, so a wide one is rounded once, not twice.
  if (v.is_integer()) {
    // Negative integers go through the signed view and the rest through the unsigned one, so the
    // full unsigned range converts directly.
    out = v.is_negative() ? static_cast<float>(v.as_int()) : static_cast<float>(v.as_uint());
  } else {
    out = static_cast<float>(v.as_double());
  }
  return {};
}

Status read(const Value& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.as_string();
  return {};
}

Status read(const Value& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.as_boolean();
  return {};
}

template <class U>
Status read_unsigned(const Value& v, U& out, std::string_view expected) {
  // Wide integers are an out-of-range value, not a wrong type. For u8: 256 and -1 give invalid
  // value, while 1.5 or "1" give invalid type.
  if (v.is_wide_integer()) return invalid_value(v, expected);
  if (!v.is_integer()) return invalid_type(v, expected);
  if (v.is_negative() || v.as_uint() > std::numeric_limits<U>::max()) return invalid_value(v, expected);
  out = static_cast<U>(v.as_uint());
  return {};
}

Status read(const Value& v, std::uint8_t& out) { return read_unsigned(v, out, "u8"); }
Status read(const Value& v, std::uint32_t& out) { return read_unsigned(v, out, "u32"); }

// Only the array form is accepted. Elements are read before the length is checked, so [1, 2, "x"]
// reports the bad element. [1, 2] sets r and g and then fails with invalid length 2. Four elements
// fail with "fewer elements in array" after the first three are read.
Status read(const Value& v, RgbColor& out) {
  constexpr std::string_view expected = "a tuple of size 3";
  if (!v.is_array()) return invalid_type(v, expected);
  std::uint8_t* parts[3] = {&out.r, &out.g, &out.b};
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < 3 && i < n; ++i) {
    if (auto s = with_element(v, i, [&](const Value& e) { return read(e, *parts[i]); }); !s) return s;
  }
  if (n < 3) return invalid_length(n, expected);
  if (n > 3) return invalid_length(n, "fewer elements in array");
  return {};
}

Status read(const Value& v, std::vector<std::uint8_t>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  // A compact byte array is copied whole. Any other array has each element checked by the u8
  // rules, so [1, 256] fails at the second element.
  if (v.is_bytes()) {
    out.assign(v.bytes().begin(), v.bytes().end());
    return {};
  }
  out.clear();
  out.reserve(v.size());
  for (const Value& e : v.items()) {
    std::uint8_t b = 0;
    if (auto s = read(e, b); !s) return s;
    out.push_back(b);
  }
  return {};
}

// Bytes in compact form are shared, not copied: a photo is decoded on every export.
Status read(const Value& v, SharedBytes& out) {
  if (v.is_bytes()) {
    out = v.shared_bytes();
    return {};
  }
  // Any other array form is checked and copied through the vector overload, then wrapped.
  std::vector<std::uint8_t> bytes;
  if (auto s = read(v, bytes); !s) return s;
  out = SharedBytes(std::move(bytes));
  return {};
}

Status read(const Value& v, GradientDirection& out) {
  // Both the string and the single-key object form are handled by the function below. Its error is
  // passed on unchanged.
  auto d = deserialize_gradient_direction(v);
  if (!d) return tl::unexpected(std::move(d.error()));
  out = *d;
  return {};
}

template <class R>
Status read(const Value& v, std::vector<R>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    R r{};
    if (auto s = with_element(v, i, [&](const Value& e) { return read(e, r); }); !s) return s;
    out.push_back(std::move(r));
  }
  return {};
}

template <class X>
Status read(const Value& v, std::optional<X>& out) {
  // Null empties the optional. Any other value must decode as X. A field missing from an object
  // leaves the optional as it was.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  X x{};
  if (auto s = read(v, x); !s) return s;
  out = std::move(x);
  return {};
}

// Records: their members in declaration order, each with its name and whether the object
// shape needs it; `min_array` is how many leading positions the array shape needs.
template <class R>
struct Field {
  std::string_view name;
  bool required;
  // Points to `member<&R::name, R>`, which reads straight into that member.
  Status (*decode)(const Value&, R&);
};

template <auto M, class R>
Status member(const Value& v, R& r) {
  return read(v, r.*M);
}

// The member name is stringised, so an object's key must equal the C++ member name exactly.
#define PM_FIELD(R, name, required) Field<R>{#name, required, &member<&R::name, R>}

template <>
struct Shape<Margins> {
  static constexpr std::string_view expected = "struct Margins";
  static constexpr std::string_view length = "struct Margins with 4 elements";
  static constexpr std::size_t min_array = 4;
  static constexpr std::array fields = {PM_FIELD(Margins, top, true), PM_FIELD(Margins, bottom, true),
                                        PM_FIELD(Margins, left, true), PM_FIELD(Margins, right, true)};
};

template <>
struct Shape<Position> {
  static constexpr std::string_view expected = "struct Position";
  static constexpr std::string_view length = "struct Position with 2 elements";
  static constexpr std::size_t min_array = 2;
  static constexpr std::array fields = {PM_FIELD(Position, x, true), PM_FIELD(Position, y, true)};
};

template <>
struct Shape<TextElement> {
  static constexpr std::string_view expected = "struct TextElement";
  static constexpr std::string_view length = "struct TextElement with 5 elements";
  static constexpr std::size_t min_array = 5;
  static constexpr std::array fields = {PM_FIELD(TextElement, text, true), PM_FIELD(TextElement, font, true),
                                        PM_FIELD(TextElement, font_size, true), PM_FIELD(TextElement, color, true),
                                        PM_FIELD(TextElement, position, true)};
};

// width and height may be absent from the object, but their positions must be filled.
template <>
struct Shape<ImageElement> {
  static constexpr std::string_view expected = "struct ImageElement";
  static constexpr std::string_view length = "struct ImageElement with 4 elements";
  static constexpr std::size_t min_array = 4;
  static constexpr std::array fields = {PM_FIELD(ImageElement, image_data, true), PM_FIELD(ImageElement, width, false),
                                        PM_FIELD(ImageElement, height, false), PM_FIELD(ImageElement, position, true)};
};

template <>
struct Shape<QRCodeElement> {
  static constexpr std::string_view expected = "struct QRCodeElement";
  static constexpr std::string_view length = "struct QRCodeElement with 2 elements";
  static constexpr std::size_t min_array = 2;
  static constexpr std::array fields = {PM_FIELD(QRCodeElement, options, true),
                                        PM_FIELD(QRCodeElement, position, true)};
};

template <>
struct Shape<Watermark> {
  static constexpr std::string_view expected = "struct Watermark";
  static constexpr std::string_view length = "struct Watermark with 5 elements";
  static constexpr std::size_t min_array = 5;
  static constexpr std::array fields = {PM_FIELD(Watermark, text, true), PM_FIELD(Watermark, font_size, true),
                                        PM_FIELD(Watermark, color, true), PM_FIELD(Watermark, opacity, true),
                                        PM_FIELD(Watermark, angle, true)};
};

template <>
struct Shape<TemplateData> {
  static constexpr std::string_view expected = "struct TemplateData";
  static constexpr std::string_view length = "struct TemplateData with 8 elements";
  // Arrays of 2 to 8 elements are accepted. Only line_spacing and margins must be present, and
  // trailing positions left out keep their defaults.
  static constexpr std::size_t min_array = 2;
  static constexpr std::array fields = {
      PM_FIELD(TemplateData, line_spacing, true),       PM_FIELD(TemplateData, margins, true),
      PM_FIELD(TemplateData, line_start_offset, false), PM_FIELD(TemplateData, line_end_offset, false),
      PM_FIELD(TemplateData, qr_codes, false),          PM_FIELD(TemplateData, text_elements, false),
      PM_FIELD(TemplateData, image_elements, false),    PM_FIELD(TemplateData, watermark, false)};
};

template <>
struct Shape<QRCodeOptions> {
  static constexpr std::string_view expected = "struct QRCodeOptions";
  static constexpr std::string_view length = "struct QRCodeOptions with 13 elements";
  // Arrays need 6 to 13 elements, so the logo, gradient and style fields may be left off the end.
  static constexpr std::size_t min_array = 6;
  static constexpr std::array fields = {
      PM_FIELD(QRCodeOptions, data, true),
      PM_FIELD(QRCodeOptions, size, true),
      PM_FIELD(QRCodeOptions, foreground_color, true),
      PM_FIELD(QRCodeOptions, background_color, true),
      PM_FIELD(QRCodeOptions, error_correction, true),
      PM_FIELD(QRCodeOptions, shape, true),
      PM_FIELD(QRCodeOptions, foreground_gradient, false),
      PM_FIELD(QRCodeOptions, logo_data, false),
      PM_FIELD(QRCodeOptions, logo_size_ratio, false),
      PM_FIELD(QRCodeOptions, transparency, false),
      PM_FIELD(QRCodeOptions, corner_style, false),
      PM_FIELD(QRCodeOptions, logo_vectorized, false),
      PM_FIELD(QRCodeOptions, logo_vector_data, false)};
};

template <>
struct Shape<GradientOptions> {
  static constexpr std::string_view expected = "struct GradientOptions";
  static constexpr std::string_view length = "struct GradientOptions with 3 elements";
  static constexpr std::size_t min_array = 3;
  static constexpr std::array fields = {PM_FIELD(GradientOptions, start_color, true),
                                        PM_FIELD(GradientOptions, end_color, true),
                                        PM_FIELD(GradientOptions, direction, true)};
};

#undef PM_FIELD

template <Record R>
Status read(const Value& v, R& out) {
  using S = Shape<R>;
  constexpr std::size_t n = S::fields.size();
  // In the array form, positions beyond the given length are not touched. Element errors win over
  // length errors, so Position [1] sets x and then fails with invalid length 1.
  if (v.is_array()) {
    const std::size_t len = v.size();
    for (std::size_t i = 0; i < n && i < len; ++i) {
      auto s = with_element(v, i, [&](const Value& e) { return S::fields[i].decode(e, out); });
      if (!s) return s;
    }
    if (len < S::min_array) return invalid_length(len, S::length);
    if (len > n) return invalid_length(len, "fewer elements in array");
    return {};
  }
  // In the object form, keys with no matching field are skipped, so {"x":1,"y":2,"z":3} decodes as
  // a Position. A repeated key such as two "x" entries fails with duplicate field `x`. Required
  // fields are checked only after all given members are decoded.
  if (v.is_object()) {
    std::array<bool, n> met{};
    for (const json::Member& m : v.members()) {
      for (std::size_t i = 0; i < n; ++i) {
        if (S::fields[i].name != m.name) continue;
        if (met[i]) return fail("duplicate field `" + m.name + "`");
        met[i] = true;
        if (auto s = S::fields[i].decode(m.value, out); !s) return s;
        break;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (S::fields[i].required && !met[i]) return fail("missing field `" + std::string(S::fields[i].name) + "`");
    }
    return {};
  }
  // Anything other than an array or object, such as null or a number, is a type error naming the
  // record.
  return invalid_type(v, S::expected);
}

template <class T>
Result<T> decode(const Value& v) {
  // Value-initialised, so members the input leaves out keep their defaults.
  T out{};
  if (auto s = read(v, out); !s) return tl::unexpected(std::move(s.error()));
  return out;
}

// Names are matched exactly, so case matters.
constexpr std::array<std::pair<std::string_view, GradientDirection>, 3> DIRECTIONS = {{
    {"horizontal", GradientDirection::horizontal},
    {"vertical", GradientDirection::vertical},
    {"diagonal", GradientDirection::diagonal},
}};

}  // namespace

Result<TemplateData> deserialize_template_data(const Value& value) { return decode<TemplateData>(value); }
Result<Margins> deserialize_margins(const Value& value) { return decode<Margins>(value); }
Result<Position> deserialize_position(const Value& value) { return decode<Position>(value); }
Result<std::vector<TextElement>> deserialize_text_elements(const Value& value) {
  return decode<std::vector<TextElement>>(value);
}
Result<std::vector<ImageElement>> deserialize_image_elements(const Value& value) {
  return decode<std::vector<ImageElement>>(value);
}
Result<std::vector<QRCodeElement>> deserialize_qr_code_elements(const Value& value) {
  return decode<std::vector<QRCodeElement>>(value);
}
Result<std::optional<Watermark>> deserialize_watermark(const Value& value) {
  return decode<std::optional<Watermark>>(value);
}
Result<QRCodeOptions> deserialize_qr_code_options(const Value& value) { return decode<QRCodeOptions>(value); }
Result<std::optional<GradientOptions>> deserialize_gradient_options(const Value& value) {
  return decode<std::optional<GradientOptions>>(value);
}

// Accepts "vertical" or {"vertical": null}. An object with no key or two keys fails before any
// name is looked at.
Result<GradientDirection> deserialize_gradient_direction(const Value& value) {
  if (value.is_string()) return match_gradient_direction(value.as_string(), nullptr);
  if (value.is_object()) {
    if (value.size() != 1) return invalid_value(value, "map with a single key");
    const json::Member& m = value.members()[0];
    return match_gradient_direction(m.name, &m.value);
  }
  return invalid_type(value, "string or map");
}

// A null payload pointer means the string form. For the object form the value must be null, so
// {"vertical": 1} fails with expected unit.
Result<GradientDirection> match_gradient_direction(std::string_view name, const Value* payload) {
  for (const auto& [n, d] : DIRECTIONS) {
    if (n != name) continue;
    if (payload && !payload->is_null()) return invalid_type(*payload, "unit");
    return d;
  }
  return fail("unknown variant `" + std::string(name) +
              "`, expected one of `horizontal`, `vertical`, `diagonal`");
}

Result<std::string> deserialize_string(const Value& value) { return decode<std::string>(value); }
Result<std::vector<std::uint8_t>> deserialize_bytes(const Value& value) {
  return decode<std::vector<std::uint8_t>>(value);
}

// Parse errors are passed on unchanged, and a parsed tree is then decoded as the top-level record.
Result<TemplateData> decode_template_text(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return tl::unexpected(std::move(tree.error()));
  return deserialize_template_data(*tree);
}

}  // namespace pagemint::records
