/*
 * Tests the record decoders that build TemplateData, QRCodeOptions, gradient options, byte lists
 * and strings from a parsed JSON tree. Every record reads either as an object, by member name, or
 * as an array, by position, and a bad input must give one sentence naming the first failure found.
 * A table of bad inputs runs through decode_as, grouped into design, QR option, direction and
 * plain-kind cases; the remaining tests decode good inputs and compare every field, both shapes,
 * absent members and directions.
 */
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "records/decode.hpp"

namespace pagemint::records {
namespace {

// Chooses which decoder decode_as runs on the parsed tree.
enum class Target { design, options, direction, gradient, bytes, text };

// A parse failure is answered as is; otherwise drop throws away the decoded value and keeps only
// its error, so every decoder fits one Result<void> and one parameterized test.
Result<void> decode_as(Target target, const std::string& text) {
  auto tree = json::parse(text);
  if (!tree) return tl::unexpected(tree.error());
  auto drop = [](auto r) -> Result<void> {
    if (!r) return tl::unexpected(r.error());
    return {};
  };
  switch (target) {
    case Target::design: return drop(deserialize_template_data(*tree));
    case Target::options: return drop(deserialize_qr_code_options(*tree));
    case Target::direction: return drop(deserialize_gradient_direction(*tree));
    case Target::gradient: return drop(deserialize_gradient_options(*tree));
    case Target::bytes: return drop(deserialize_bytes(*tree));
    case Target::text: return drop(deserialize_string(*tree));
  }
  return {};
}

// A design around one member under test: {"line_spacing":8,"margins":[1,2,3,4], <extra>}.
std::string design(const std::string& extra) {
  // design("") gives {"line_spacing":8,"margins":[1,2,3,4]}; any extra text goes after a comma
  // before the closing brace, so it must be one or more whole members.
  return R"({"line_spacing":8,"margins":[1,2,3,4])" + (extra.empty() ? "" : "," + extra) + "}";
}

// QR options with the six required members, and <extra> appended.
std::string options(const std::string& extra) {
  // A member given in extra can repeat one already present, as size does in the size cases below,
  // and the expected messages there name the extra value.
  return R"({"data":"hi","size":200,"foreground_color":[0,0,0],"background_color":[255,255,255],)"
         R"("error_correction":"M","shape":"square")" +
         (extra.empty() ? "" : "," + extra) + "}";
}

struct Case {
  const char* name;
  Target target;
  std::string json;
  const char* error;
};

// Makes gtest print a failing case as its JSON text rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.json; }

class DecodeErrors : public testing::TestWithParam<Case> {};

TEST_P(DecodeErrors, GiveTheFirstFailureAsOneSentence) {
  auto r = decode_as(GetParam().target, GetParam().json);
  ASSERT_FALSE(r) << GetParam().json;
  // The whole message is compared, so any change in wording fails these cases.
  EXPECT_EQ(r.error().message, GetParam().error);
}

// A complete, valid text element, so second_element_fails gets past the first element and fails on
// the second.
const std::string text_ok = R"({"text":"a","font":"Helvetica","font_size":12,"color":[0,0,0],"position":[0,0]})";

// The array form takes any length from the required members up to the declared count: "[10]" has 1
// element, under the 2 required, yet the message names all 8, and 9 elements are one too many. A
// present member with a bad type is reported before a missing one, as "watermark":5 is before the
// missing line_spacing; integers outside u8 keep their exact digits even past 64 bits; floating
// numbers are refused for integer fields even when whole; and a failure nested in QR options reads
// the same as on its own.
INSTANTIATE_TEST_SUITE_P(
    Design, DecodeErrors,
    testing::Values(
        Case{"template_is_string", Target::design, R"("{}")", R"(invalid type: string "{}", expected struct TemplateData)"},
        Case{"template_is_null", Target::design, "null", "invalid type: null, expected struct TemplateData"},
        Case{"array_too_short", Target::design, "[10]", "invalid length 1, expected struct TemplateData with 8 elements"},
        Case{"array_too_long", Target::design, "[10,[1,1,1,1],null,null,[],[],[],null,0]",
             "invalid length 9, expected fewer elements in array"},
        Case{"array_element_before_length", Target::design, R"(["10"])",
             R"(invalid type: string "10", expected f64)"},
        Case{"empty_object", Target::design, "{}", "missing field `line_spacing`"},
        Case{"null_list", Target::design, design(R"("qr_codes":null)"), "invalid type: null, expected a sequence"},
        Case{"list_of_numbers", Target::design, design(R"("text_elements":[1])"),
             "invalid type: integer `1`, expected struct TextElement"},
        Case{"margins_empty", Target::design, R"({"line_spacing":8,"margins":{}})", "missing field `top`"},
        Case{"margins_partial", Target::design, R"({"line_spacing":8,"margins":{"top":1,"left":2}})",
             "missing field `bottom`"},
        Case{"margins_short_array", Target::design, R"({"line_spacing":8,"margins":[1,2,3]})",
             "invalid length 3, expected struct Margins with 4 elements"},
        Case{"position_empty_array", Target::design,
             design(R"("image_elements":[{"image_data":[],"position":[]}])"),
             "invalid length 0, expected struct Position with 2 elements"},
        // Members are visited by name (color < font < font_size < position < text), not as
        // declared; missing ones are then looked for as declared (top before bottom).
        Case{"first_in_name_order", Target::design,
             design(R"("text_elements":[{"text":1,"position":true,"color":"x"}])"),
             R"(invalid type: string "x", expected a tuple of size 3)"},
        Case{"margins_in_name_order", Target::design, R"({"line_spacing":8,"margins":{"top":"t","bottom":"b"}})",
             R"(invalid type: string "b", expected f64)"},
        Case{"missing_in_declared_order", Target::design, R"({"line_spacing":8,"margins":{"left":1,"right":1}})",
             "missing field `top`"},
        Case{"names_are_case_sensitive", Target::design, R"({"line_spacing":8,"margins":{"Top":1,"bottom":1,"left":1,"right":1}})",
             "missing field `top`"},
        Case{"present_before_missing", Target::design, R"({"watermark":5})",
             "invalid type: integer `5`, expected struct Watermark"},
        Case{"color_component_too_big", Target::design,
             design(R"("text_elements":[{"text":"a","font":"F","font_size":1,"color":[0,0,256],"position":[0,0]}])"),
             "invalid value: integer `256`, expected u8"},
        Case{"color_component_negative", Target::design,
             design(R"("watermark":{"text":"a","font_size":1,"color":[-1,0,0],"opacity":1,"angle":0})"),
             "invalid value: integer `-1`, expected u8"},
        Case{"color_too_short", Target::design,
             design(R"("watermark":{"text":"a","font_size":1,"color":[0,0],"opacity":1,"angle":0})"),
             "invalid length 2, expected a tuple of size 3"},
        Case{"color_too_long", Target::design,
             design(R"("watermark":{"text":"a","font_size":1,"color":[0,0,0,0],"opacity":1,"angle":0})"),
             "invalid length 4, expected fewer elements in array"},
        Case{"color_floating", Target::design,
             design(R"("watermark":{"text":"a","font_size":1,"color":[0,0,1.0],"opacity":1,"angle":0})"),
             "invalid type: floating point `1.0`, expected u8"},
        Case{"color_wider_than_64_bits", Target::design,
             design(R"("watermark":["a",1,[0,0,18446744073709551616],1,0])"),
             "invalid value: integer `18446744073709551616`, expected u8"},
        Case{"byte_below_int64", Target::design,
             design(R"("image_elements":[{"image_data":[-9223372036854775809],"width":null,"height":null,"position":[0,0]}])"),
             "invalid value: integer `-9223372036854775809`, expected u8"},
        Case{"color_not_array", Target::design,
             design(R"("watermark":["a",1,"red",1,0])"), R"(invalid type: string "red", expected a tuple of size 3)"},
        Case{"font_size_string", Target::design,
             design(R"("text_elements":[{"text":"a","font":"F","font_size":"12","color":[0,0,0],"position":[0,0]}])"),
             R"(invalid type: string "12", expected f64)"},
        Case{"font_size_before_missing_color", Target::design,
             design(R"("text_elements":[{"text":"a","font":"F","font_size":"12","position":[0,0]}])"),
             R"(invalid type: string "12", expected f64)"},
        Case{"missing_color", Target::design,
             design(R"("text_elements":[{"text":"a","font":"F","font_size":12,"position":[0,0]}])"),
             "missing field `color`"},
        Case{"second_element_fails", Target::design,
             design(R"("text_elements":[)" + text_ok + R"(,{"text":7}])"),
             "invalid type: integer `7`, expected a string"},
        Case{"image_array_three", Target::design, design(R"("image_elements":[[[1,2],null,null]])"),
             "invalid length 3, expected struct ImageElement with 4 elements"},
        Case{"image_byte_too_big", Target::design,
             design(R"("image_elements":[{"image_data":[137,80,300],"position":[0,0]}])"),
             "invalid value: integer `300`, expected u8"},
        Case{"image_byte_floating", Target::design,
             design(R"("image_elements":[{"image_data":[1,2.5,300],"position":[0,0]}])"),
             "invalid type: floating point `2.5`, expected u8"},
        Case{"image_data_object", Target::design,
             design(R"("image_elements":[{"image_data":{},"position":[0,0]}])"),
             "invalid type: map, expected a sequence"},
        Case{"image_width_bool", Target::design,
             design(R"("image_elements":[{"image_data":[],"width":true,"position":[0,0]}])"),
             "invalid type: boolean `true`, expected f64"},
        Case{"qr_element_missing_position", Target::design, design(R"("qr_codes":[{"options":)" + options("") + "}]"),
             "missing field `position`"},
        Case{"qr_options_fail_inside_design", Target::design,
             design(R"("qr_codes":[{"options":)" + options(R"("transparency":256)") + R"(,"position":[0,0]}])"),
             "invalid value: integer `256`, expected u8"}),
    [](const auto& info) { return std::string(info.param.name); });

// For QRCodeOptions the array needs at least the 6 required members and at most 13, though the
// message for 5 names 13. Object members are visited by name, so background_color is checked
// before data and shape, and among missing members data is reported first. size is a u32: 200.0,
// -1, 4294967296 and "200" are each refused in their own wording. A null direction inside a
// gradient is a type error, not a missing field.
INSTANTIATE_TEST_SUITE_P(
    QrOptions, DecodeErrors,
    testing::Values(
        Case{"array_five", Target::options, R"(["d",1,[0,0,0],[0,0,0],"M"])",
             "invalid length 5, expected struct QRCodeOptions with 13 elements"},
        Case{"array_fourteen", Target::options,
             R"(["d",1,[0,0,0],[0,0,0],"M","s",null,null,null,null,null,null,null,null])",
             "invalid length 14, expected fewer elements in array"},
        Case{"name_order_not_declared_order", Target::options, R"({"shape":1,"background_color":"x","data":2})",
             R"(invalid type: string "x", expected a tuple of size 3)"},
        Case{"missing_data_first", Target::options, R"({"shape":"s"})", "missing field `data`"},
        Case{"missing_shape", Target::options,
             R"({"data":"d","size":1,"foreground_color":[0,0,0],"background_color":[0,0,0],"error_correction":"M"})",
             "missing field `shape`"},
        Case{"size_fraction", Target::options, options(R"("size":200.5)"),
             "invalid type: floating point `200.5`, expected u32"},
        Case{"size_whole_floating", Target::options, options(R"("size":200.0)"),
             "invalid type: floating point `200.0`, expected u32"},
        Case{"size_negative", Target::options, options(R"("size":-1)"), "invalid value: integer `-1`, expected u32"},
        Case{"size_too_big", Target::options, options(R"("size":4294967296)"),
             "invalid value: integer `4294967296`, expected u32"},
        Case{"size_string", Target::options, options(R"("size":"200")"),
             R"(invalid type: string "200", expected u32)"},
        Case{"transparency_too_big", Target::options, options(R"("transparency":256)"),
             "invalid value: integer `256`, expected u8"},
        Case{"ratio_string", Target::options, options(R"("logo_size_ratio":"0.2")"),
             R"(invalid type: string "0.2", expected f32)"},
        Case{"vectorized_string", Target::options, options(R"("logo_vectorized":"true")"),
             R"(invalid type: string "true", expected a boolean)"},
        Case{"logo_data_string", Target::options, options(R"("logo_data":"iVBOR")"),
             R"(invalid type: string "iVBOR", expected a sequence)"},
        Case{"gradient_missing_direction", Target::options,
             options(R"("foreground_gradient":{"start_color":[0,0,0],"end_color":[1,1,1]})"),
             "missing field `direction`"},
        Case{"gradient_null_direction", Target::options,
             options(R"("foreground_gradient":{"start_color":[0,0,0],"end_color":[1,1,1],"direction":null})"),
             "invalid type: null, expected string or map"},
        Case{"gradient_missing_start_first", Target::gradient, "{}", "missing field `start_color`"},
        Case{"gradient_array_two", Target::gradient, "[[0,0,0],[1,1,1]]",
             "invalid length 2, expected struct GradientOptions with 3 elements"},
        Case{"gradient_array_four", Target::gradient, R"([[0,0,0],[1,1,1],"vertical",1])",
             "invalid length 4, expected fewer elements in array"},
        Case{"gradient_number", Target::gradient, "1", "invalid type: integer `1`, expected struct GradientOptions"}),
    [](const auto& info) { return std::string(info.param.name); });

// A direction is a lower-case name or a map with exactly one key whose value is null; the name is
// checked before the payload, so {"up":1} reports the unknown name, and numbers and arrays are
// refused as neither string nor map.
INSTANTIATE_TEST_SUITE_P(
    Direction, DecodeErrors,
    testing::Values(
        Case{"wrong_case", Target::direction, R"("Diagonal")",
             "unknown variant `Diagonal`, expected one of `horizontal`, `vertical`, `diagonal`"},
        Case{"empty_map", Target::direction, "{}", "invalid value: map, expected map with a single key"},
        Case{"two_keys", Target::direction, R"({"vertical":null,"diagonal":null})",
             "invalid value: map, expected map with a single key"},
        Case{"payload_not_unit", Target::direction, R"({"vertical":1})", "invalid type: integer `1`, expected unit"},
        Case{"name_before_payload", Target::direction, R"({"up":1})",
             "unknown variant `up`, expected one of `horizontal`, `vertical`, `diagonal`"},
        Case{"number", Target::direction, "2", "invalid type: integer `2`, expected string or map"},
        Case{"array", Target::direction, R"(["vertical"])", "invalid type: sequence, expected string or map"}),
    [](const auto& info) { return std::string(info.param.name); });

// Byte lists report the first element out of range, here the second; strings refuse integers and
// null alike.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodeErrors,
    testing::Values(
        Case{"bytes_second_too_big", Target::bytes, "[1,256]", "invalid value: integer `256`, expected u8"},
        Case{"bytes_null", Target::bytes, "null", "invalid type: null, expected a sequence"},
        Case{"text_integer", Target::text, "5", "invalid type: integer `5`, expected a string"},
        Case{"text_null", Target::text, "null", "invalid type: null, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// On failure the test is marked failed and a default TemplateData comes back, so the comparisons
// that follow still run and show what differs.
TemplateData design_of(const std::string& text) {
  auto r = decode_template_text(text);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : TemplateData{};
}

// Same as design_of for QR options, parsing the text first.
QRCodeOptions options_of(const std::string& text) {
  auto tree = json::parse(text);
  EXPECT_TRUE(tree);
  auto r = deserialize_qr_code_options(*tree);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : QRCodeOptions{};
}

TEST(DecodeDesign, LeavesAbsentMembersAtTheirDefaults) {
  TemplateData want;
  want.line_spacing = 8;
  want.margins = {1, 2, 3, 4};
  // An empty extra and explicit nulls for optional members both leave those members at their
  // defaults.
  for (const char* extra : {"", R"("watermark":null,"line_start_offset":null)"}) {
    SCOPED_TRACE(extra);
    EXPECT_EQ(design_of(design(extra)), want);
  }
  // The array form with only its two required elements equals the object form.
  EXPECT_EQ(design_of("[8,[1,2,3,4]]"), want);
  const TemplateData twenties = design_of("[10, [20, 20, 20, 20]]");
  // Integers in the text become doubles: 10 reads as 10.0.
  EXPECT_EQ(twenties.line_spacing, 10.0);
  EXPECT_EQ(twenties.margins, (Margins{20, 20, 20, 20}));
}

// Both shapes of every record, each member at a distinct value, so a member read into the
// wrong field shows.
TEST(DecodeDesign, ReadsEveryMemberIntoItsFieldInBothShapes) {
  // Object members may come in any order, as position's y before x shows; size is the largest u32;
  // error_correction "m" is lowercase and stays as given.
  const std::string object = R"({
    "line_spacing": 8.5, "margins": {"top": 1, "bottom": 2, "left": 3, "right": 4},
    "line_start_offset": 5, "line_end_offset": -6.25,
    "qr_codes": [{"type": "qr", "position": {"x": 7, "y": 8}, "options": {
      "data": "https://example.test/?a=1", "size": 4294967295, "foreground_color": [1, 2, 3],
      "background_color": [4, 5, 6], "error_correction": "m", "shape": "dots",
      "foreground_gradient": {"start_color": [7, 8, 9], "end_color": [10, 11, 12], "direction": {"diagonal": null}},
      "logo_data": [137, 80, 78, 71], "logo_size_ratio": 0.1, "transparency": 0, "corner_style": "rounded",
      "logo_vectorized": false, "logo_vector_data": "<svg/>"}}],
    "text_elements": [{"id": "t1", "type": "text", "text": "Dear \u00e9", "font": "Times-Roman",
      "font_size": 12, "color": [13, 14, 15], "position": {"y": 10, "x": 9}}],
    "image_elements": [{"image_data": [255, 216, 0, 1, 300e-2], "width": 30, "position": [11, 12]}],
    "watermark": {"text": "DRAFT", "font_size": 48, "color": [16, 17, 18], "opacity": 0.3, "angle": -45}
  })";
  // The same record by position: the image is data, width, null height, position, and the
  // direction is a plain name here but a single-key map in the object.
  const std::string array = R"([8.5, [1, 2, 3, 4], 5, -6.25,
    [[["https://example.test/?a=1", 4294967295, [1, 2, 3], [4, 5, 6], "m", "dots",
       [[7, 8, 9], [10, 11, 12], "diagonal"], [137, 80, 78, 71], 0.1, 0, "rounded", false, "<svg/>"], [7, 8]]],
    [["Dear é", "Times-Roman", 12, [13, 14, 15], [9, 10]]],
    [[[255, 216, 0, 1, 300e-2], 30, null, [11, 12]]],
    ["DRAFT", 48, [16, 17, 18], 0.3, -45]])";

  // 300e-2 is a floating number, so this image fails; drop it to compare the rest.
  auto bad = decode_template_text(object);
  ASSERT_FALSE(bad);
  // 300e-2 is a floating number equal to 3, and the message names it as 3.0, its value rather than
  // its spelling.
  EXPECT_EQ(bad.error().message, "invalid type: floating point `3.0`, expected u8");

  // Removes the first ", 300e-2", eight characters; each text has exactly one, so both fixed
  // images hold four bytes.
  auto fix = [](std::string s) { return s.replace(s.find(", 300e-2"), 8, ""); };
  const TemplateData a = design_of(fix(object));
  const TemplateData b = design_of(fix(array));
  // Equal records from both shapes show that each array position lands in the same field as its
  // member name.
  EXPECT_EQ(a, b);

  EXPECT_EQ(a.line_spacing, 8.5);
  EXPECT_EQ(a.margins, (Margins{1, 2, 3, 4}));
  EXPECT_EQ(a.line_start_offset, 5.0);
  EXPECT_EQ(a.line_end_offset, -6.25);
  ASSERT_EQ(a.qr_codes.size(), 1u);
  const QRCodeOptions& q = a.qr_codes[0].options;
  EXPECT_EQ(a.qr_codes[0].position, (Position{7, 8}));
  EXPECT_EQ(q.data, "https://example.test/?a=1");
  // The largest u32, 4294967295, is accepted; one more is refused in the cases above.
  EXPECT_EQ(q.size, 4294967295u);
  EXPECT_EQ(q.foreground_color, (RgbColor{1, 2, 3}));
  EXPECT_EQ(q.background_color, (RgbColor{4, 5, 6}));
  EXPECT_EQ(q.error_correction, "m");
  EXPECT_EQ(q.shape, "dots");
  EXPECT_EQ(q.foreground_gradient, (GradientOptions{{7, 8, 9}, {10, 11, 12}, GradientDirection::diagonal}));
  EXPECT_EQ(q.logo_data, (std::vector<std::uint8_t>{137, 80, 78, 71}));
  EXPECT_EQ(q.logo_size_ratio, 0.1f);
  EXPECT_EQ(q.transparency, std::uint8_t{0});
  EXPECT_EQ(q.corner_style, "rounded");
  EXPECT_EQ(q.logo_vectorized, false);
  EXPECT_EQ(q.logo_vector_data, "<svg/>");
  ASSERT_EQ(a.text_elements.size(), 1u);
  EXPECT_EQ(a.text_elements[0],
            (TextElement{"Dear \xC3\xA9", "Times-Roman", 12.0, {13, 14, 15}, {9, 10}}));
  ASSERT_EQ(a.image_elements.size(), 1u);
  // The absent height is nullopt rather than zero.
  EXPECT_EQ(a.image_elements[0], (ImageElement{{255, 216, 0, 1}, 30.0, std::nullopt, {11, 12}}));
  ASSERT_TRUE(a.watermark);
  EXPECT_EQ(*a.watermark, (Watermark{"DRAFT", 48, {16, 17, 18}, 0.3, -45}));
}

// An empty image_data list is valid, and an array-form image may give null for both width and
// height.
TEST(DecodeDesign, AcceptsEmptyImagesAndArrayImagesWithoutSizes) {
  const TemplateData d =
      design_of(design(R"("image_elements":[{"image_data":[],"position":[0,0]},[[1],null,null,[2,3]]])"));
  ASSERT_EQ(d.image_elements.size(), 2u);
  EXPECT_TRUE(d.image_elements[0].image_data.empty());
  EXPECT_EQ(d.image_elements[1], (ImageElement{{1}, std::nullopt, std::nullopt, {2, 3}}));
}

TEST(DecodeOptions, KeepsOptionalMembersNoneAndThreeLogoStates) {
  // Only the six required members, given as an object, as an array or with optional members set to
  // null, leave every optional member empty.
  const QRCodeOptions required = options_of(options(""));
  EXPECT_EQ(required, options_of(R"(["hi",200,[0,0,0],[255,255,255],"M","square"])"));
  EXPECT_EQ(required, options_of(options(R"("transparency":null,"foreground_gradient":null,"logo_vectorized":null)")));
  EXPECT_EQ(required.size, 200u);
  EXPECT_FALSE(required.foreground_gradient || required.logo_data || required.logo_size_ratio ||
               required.transparency || required.corner_style || required.logo_vectorized ||
               required.logo_vector_data);

  EXPECT_EQ(options_of(options(R"("logo_vectorized":true)")).logo_vectorized, true);
  EXPECT_EQ(options_of(options(R"("logo_vectorized":false)")).logo_vectorized, false);
  EXPECT_EQ(options_of(options(R"("transparency":100)")).transparency, std::uint8_t{100});
  EXPECT_EQ(options_of(options(R"("logo_size_ratio":0.25)")).logo_size_ratio, 0.25f);
  // An integer is accepted for a float member and becomes 1.0f, while the cases above refuse
  // floating numbers for integer members.
  EXPECT_EQ(options_of(options(R"("logo_size_ratio":1)")).logo_size_ratio, 1.0f);
  // Narrowed to the nearest float, not kept at double precision.
  EXPECT_EQ(options_of(options(R"("logo_size_ratio":0.3)")).logo_size_ratio, 0.3f);
  // -0 is the integer zero, and so a valid u8.
  EXPECT_EQ(options_of(options(R"("transparency":-0)")).transparency, std::uint8_t{0});
}

// Both the plain name and the single-key map with a null payload decode to the direction.
TEST(DecodeOptions, ReadsDirectionsAsNamesOrSingleKeyMaps) {
  struct Row {
    const char* json;
    GradientDirection want;
  };
  for (const Row& row : {Row{R"("horizontal")", GradientDirection::horizontal},
                         Row{R"("diagonal")", GradientDirection::diagonal},
                         Row{R"({"vertical":null})", GradientDirection::vertical}}) {
    SCOPED_TRACE(row.json);
    auto tree = json::parse(row.json);
    ASSERT_TRUE(tree);
    auto d = deserialize_gradient_direction(*tree);
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(*d, row.want);
  }
  // A default-constructed Value decodes to success holding no gradient.
  auto none = deserialize_gradient_options(json::Value());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace pagemint::records
