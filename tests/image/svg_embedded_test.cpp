// Pictures inside SVG documents are sized from their headers before anything decodes them.

#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <string>

#include "image/fixtures.hpp"
#include "image/image.hpp"

namespace pagemint::image {
namespace {

using namespace testing_fixtures;

// A PNG header (and an empty image) declaring a size; nothing but the header is ever read.
std::string png_declaring(std::uint32_t w, std::uint32_t h) {
  // The signature, then the IHDR chunk: length 13, type, then width and height big-endian, then
  // five more header bytes. The CRC covers type and data, which start 12 bytes in (8 signature
  // plus 4 length) and run 4 + 13 = 17 bytes.
  std::string b = "\x89PNG\r\n\x1a\n";
  // Appends v most significant byte first, as the chunk fields need.
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>(v >> s));
  };
  be32(13);
  b += "IHDR";
  be32(w), be32(h);
  b += std::string("\x08\x06\x00\x00\x00", 5);
  be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(b.data() + 12), 17)));
  return b;
}

// Standard base64 with '=' padding: each full 3-byte group gives four characters. A leftover
// single byte gives two characters and "==", and a leftover pair gives three characters and "=".
std::string base64(std::string_view in) {
  static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // i + 2 < size needs a whole group ahead, so the loop stops at the first incomplete group and
  // leaves it to the tail cases.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(abc[(v >> s) & 63]);
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
  }
  return out;
}

std::string svg(std::string_view body, std::string_view doctype = "") {
  return std::string(doctype) + R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10">)" +
         std::string(body) + "</svg>";
}

// `attribute` lets a case use xlink:href instead of href.
std::string image_of(std::string_view png, std::string_view attribute = "href") {
  return "<image " + std::string(attribute) + "=\"data:image/png;base64," + base64(png) + "\" width=\"10\" height=\"10\"/>";
}

// 16000 x 16000 alone is enough to be refused, so every way of hiding it in the document must give
// this same message.
const std::string huge = png_declaring(16000, 16000);
const std::string refusal = "an embedded picture of 16000x16000 pixels brings the pictures inside the SVG past 512 MiB";

struct EmbeddedCase {
  const char* name;
  std::string document;
  std::string message;  // empty: accepted
};

// Lets gtest print a case by its name in failure output instead of dumping its fields.
void PrintTo(const EmbeddedCase& c, std::ostream* os) { *os << c.name; }

// Each entry reaches the same data URI another way. One puts a percent escape in place of the
// third base64 character, and one spells "data" with character references. Others split the prefix
// over DOCTYPE entities that nest, hide it in a CSS url() or base64-encode a whole inner SVG. In
// the three-picture case the third has a different height, so the expected message shows that the
// refusal names the picture that crosses the cap.
const EmbeddedCase embedded_cases[] = {
    {"no_pictures", svg(R"(<rect width="10" height="10" fill="red"/>)"), ""},
    {"small_picture", svg(image_of(png_declaring(100, 100))), ""},
    {"huge_picture", svg(image_of(huge)), refusal},
    {"huge_picture_by_xlink", svg(image_of(huge, "xlink:href")), refusal},
    {"huge_picture_percent_encoded",
     svg(R"(<image href="data:image/png;base64,)" + base64(huge).replace(2, 1, "%42") +
         R"(" width="1" height="1"/>)"),
     refusal},
    {"huge_picture_behind_character_references",
     svg(R"(<image href="&#100;&#x61;ta:image/png;base64,)" + base64(huge) + R"("/>)"), refusal},
    {"huge_picture_split_over_entities",
     svg(R"(<image href="&a;&b;)" + base64(huge) + R"("/>)",
         R"(<!DOCTYPE svg [<!ENTITY a "da"><!ENTITY b "&c;;base64,"><!ENTITY c "ta:image/png">]>)"),
     refusal},
    {"huge_picture_in_a_style_sheet",
     svg("<style>rect { fill: url(data:image/png;base64," + base64(huge) + ") }</style><rect width=\"1\" height=\"1\"/>"),
     refusal},
    {"huge_picture_in_a_nested_svg",
     svg("<image href=\"data:image/svg+xml;base64," + base64(svg(image_of(huge))) + "\" width=\"1\" height=\"1\"/>"),
     refusal},
    // 256 MB each once decoded: two fit, the third does not.
    {"pictures_past_the_cap_together",
     svg(image_of(png_declaring(8000, 8000)) + image_of(png_declaring(8000, 8000)) + image_of(png_declaring(8000, 8192))),
     "an embedded picture of 8000x8192 pixels brings the pictures inside the SVG past 512 MiB"},
    {"picture_without_a_readable_size", svg(R"(<image href="data:image/png;base64,iVBORw0KGgo="/>)"),
     "an embedded picture does not tell its size"},
};

// An empty fixture gtest needs to run TEST_P over EmbeddedCase values.
class SvgEmbedded : public testing::TestWithParam<EmbeddedCase> {};

// An empty expected message means the check must pass; the error text is streamed so an unexpected
// refusal shows why.
TEST_P(SvgEmbedded, PicturesAreSizedBeforeDecoding) {
  auto checked = check_svg_embedded_pictures(GetParam().document);
  if (GetParam().message.empty()) {
    EXPECT_TRUE(checked) << checked.error().message;
  } else {
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, GetParam().message);
  }
}

// Names each instance after its case, so a case name must stay a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Documents, SvgEmbedded, testing::ValuesIn(embedded_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pagemint::image
