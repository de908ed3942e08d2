/*
 * Tests how generate_qr_code and vectorize_logo check their arguments and logo data, calling
 * through the shared call helper. Parameter tables give each case its input and either the exact
 * refusal text or an empty string for success. Helpers build those texts with the same number
 * formatting the commands use. The order of checks shown is: the logo size ratio, then the raw
 * logo size before any job starts, then decoding and pixel dimensions inside the job. A successful
 * QR answer is compared byte for byte with qr::generate_qr_image run directly.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "image/image.hpp"
#include "qr/generator.hpp"
#include "records/decode.hpp"
#include "json/value.hpp"
#include "support.hpp"
#include "util/log.hpp"

namespace pagemint::commands::testing {
namespace {

// Options from qr_options_json with data "ratio" at the given level; extra is spliced in as more
// option members.
std::string qr_args(std::string_view level, const std::string& extra = {}) {
  return R"({"options":)" + qr_options_json("ratio", level, extra) + "}";
}

// Builds the range refusal; range_error(30, "Q", "0.40") reads "...between 0.1 and 30% (inclusive)
// for error correction level Q, but got 0.40".
std::string range_error(int bound, std::string_view level, std::string_view got) {
  return "Logo size ratio must be between 0.1 and " + std::to_string(bound) +
         "% (inclusive) for error correction level " + std::string(level) + ", but got " + std::string(got);
}

// The size is passed as text, so each case fixes the two-decimal form, e.g. "5.00".
std::string size_error(std::string_view mb) {
  return "Logo data size (" + std::string(mb) +
         " MB) exceeds maximum allowed size (5.00 MB). Please use a smaller image.";
}

std::string dimension_error(std::uint32_t w, std::uint32_t h) {
  return "Logo image dimensions (" + std::to_string(w) + "x" + std::to_string(h) +
         " pixels) are too large. Maximum allowed dimension is 10000 pixels. The image will be automatically "
         "resized if uploaded through the UI.";
}

// Built once per process and reused, so every ratio case sends the same 12 x 12 PNG.
const std::string& small_logo() {
  static const std::string json = bytes_json(solid_png(12, 12, 200, 30, 30));
  return json;
}

// nullptr as error: the call answers a PNG.
struct RatioCase {
  const char* name;
  const char* level;
  const char* ratio;
  // An empty string means the call must answer a PNG.
  std::string error;
};
void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.name; }

class LogoRatio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(LogoRatio, IsCheckedAgainstTheLevelsBound) {
  const auto& c = GetParam();
  auto capture = log::capture_for_testing("pagemint::commands=info");
  auto answer = call("generate_qr_code",
                     qr_args(c.level, std::string(R"("logo_size_ratio":)") + c.ratio + R"(,"logo_data":)" + small_logo()));
  if (c.error.empty()) {
    EXPECT_TRUE(is_png(answer)) << (answer ? "not a PNG" : answer.error().message);
    // A successful render logs exactly one info event, its completion.
    EXPECT_EQ(capture.events(log::Level::info).size(), 1u);
  } else {
    EXPECT_EQ(answer, Answer(fail(c.error)));
    EXPECT_TRUE(capture.events().empty());  // refused before any job: nothing logged
  }
}

// 0.4 passes at H but exceeds Q's 30%. Lower-case h is refused with bound 30, not 40. 0.05 falls
// below 0.1. Zero and negative ratios get their own message.
INSTANTIATE_TEST_SUITE_P(
    Table, LogoRatio,
    ::testing::Values(RatioCase{"lowest", "M", "0.1", ""}, RatioCase{"highest_below_h", "Q", "0.3", ""},
                      RatioCase{"highest_at_h", "H", "0.4", ""},
                      RatioCase{"h_bound_at_q", "Q", "0.4", range_error(30, "Q", "0.40")},
                      RatioCase{"lower_case_h", "h", "0.35", range_error(30, "h", "0.35")},
                      RatioCase{"below_lowest_at_h", "H", "0.05", range_error(40, "H", "0.05")},
                      RatioCase{"zero", "H", "0", "Logo size ratio must be greater than 0, but got 0.00"},
                      RatioCase{"negative", "M", "-0.5", "Logo size ratio must be greater than 0, but got -0.50"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GenerateQrCode, AbsentRatioRendersWithTheDefault) {
  auto with_default = call("generate_qr_code", qr_args("H", R"("logo_data":)" + small_logo()));
  auto explicit_ratio = call("generate_qr_code", qr_args("H", R"("logo_size_ratio":0.2,"logo_data":)" + small_logo()));
  auto other_ratio = call("generate_qr_code", qr_args("H", R"("logo_size_ratio":0.35,"logo_data":)" + small_logo()));
  ASSERT_TRUE(is_png(with_default) && is_png(explicit_ratio) && is_png(other_ratio));
  // An absent ratio renders the same bytes as 0.2, while 0.35 renders differently.
  EXPECT_EQ(*with_default, *explicit_ratio);
  EXPECT_NE(*with_default, *other_ratio);
}

TEST(GenerateQrCode, AnswersTheRenderersImageAndLogsItsDuration) {
  auto capture = log::capture_for_testing("pagemint::commands=info");
  auto answer = call("generate_qr_code", qr_args("M"));
  ASSERT_TRUE(answer);

  auto options = records::deserialize_qr_code_options(*json::parse(qr_options_json("ratio", "M")));
  // The JSON has no ratio, so the default the command applies is set here; the bytes must then
  // match the renderer's own output.
  options->logo_size_ratio = qr::DEFAULT_LOGO_SIZE_RATIO;
  EXPECT_EQ(bytes_of(*answer), qr::generate_qr_image(*options)->png);

  auto events = capture.events(log::Level::info, "pagemint::commands");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "QR code generation completed");
  ASSERT_TRUE(events[0].field("duration_ms"));
  EXPECT_GE(std::stod(*events[0].field("duration_ms")), 0.0);
}

TEST(GenerateQrCode, RendererFailureIsAnsweredUnchangedAndLogged) {
  auto capture = log::capture_for_testing("pagemint::commands=info");
  // Empty data passes argument reading and fails in the renderer, which still logs one info event.
  auto answer = call("generate_qr_code",
                     R"({"options":{"data":"","size":200,"foreground_color":[0,0,0],"background_color":[255,255,255],)"
                     R"("error_correction":"M","shape":"square"}})");
  EXPECT_EQ(answer, Answer(fail("QR code data cannot be empty")));
  EXPECT_EQ(capture.events(log::Level::info).size(), 1u);
}

// The logo checks in their order: size before any job, then decoding and dimensions in the job.
using Logo = std::vector<std::uint8_t> (*)();

struct LogoCase {
  const char* name;
  Logo logo;  // made when the case runs
  std::string ratio;  // JSON member text, or empty
  std::string error;  // empty: the call answers a PNG
};
void PrintTo(const LogoCase& c, std::ostream* os) { *os << c.name; }

class LogoLimits : public ::testing::TestWithParam<LogoCase> {};

TEST_P(LogoLimits, FirstFailingCheckIsTheAnswer) {
  const auto& c = GetParam();
  // The logo is built only now, so the multi-megabyte buffers exist only while their case runs.
  std::string extra = R"("logo_data":)" + bytes_json(c.logo());
  // The optional ratio member follows logo_data inside the options.
  if (!c.ratio.empty()) extra += "," + c.ratio;
  auto answer = call("generate_qr_code", qr_args("H", extra));
  if (c.error.empty()) {
    EXPECT_TRUE(is_png(answer)) << (answer ? "not a PNG" : answer.error().message);
  } else {
    EXPECT_EQ(answer, Answer(fail(c.error)));
  }
}

// 5'242'880 is 5 * 1024 * 1024, the largest size accepted; one more byte is refused as "5.00" MB.
std::vector<std::uint8_t> five_mib() { return std::vector<std::uint8_t>(5'242'880, 0); }
std::vector<std::uint8_t> five_mib_and_one() { return std::vector<std::uint8_t>(5'242'881, 0); }
std::vector<std::uint8_t> no_logo() { return {}; }
// 10000 x 10000 is at the limit and passes; 10001 in either dimension is refused, with width then
// height in the text.
std::vector<std::uint8_t> largest_square() { return grey_png(10000, 10000); }
std::vector<std::uint8_t> too_wide() { return grey_png(10001, 1); }
std::vector<std::uint8_t> too_tall() { return grey_png(1, 10001); }
std::vector<std::uint8_t> red_square() { return solid_png(32, 32, 255, 0, 0); }
std::vector<std::uint8_t> not_an_image() { return {'l', 'o', 'g', 'o'}; }

// ratio_beats_size: 0.5 is over H's 40%, and that refusal comes first even though the logo is also
// too large. An empty logo renders a PNG.
INSTANTIATE_TEST_SUITE_P(
    Table, LogoLimits,
    ::testing::Values(
        // Exactly 5 MiB passes the size check and reaches the decoder.
        LogoCase{"exactly_five_mib", five_mib, "",
                 "Failed to decode logo image data: Unsupported image format. Please ensure the image is in a valid "
                 "format (PNG, JPEG, etc.)."},
        LogoCase{"one_byte_more", five_mib_and_one, "", size_error("5.00")},
        LogoCase{"ratio_beats_size", five_mib_and_one, R"("logo_size_ratio":0.5)", range_error(40, "H", "0.50")},
        LogoCase{"empty_logo_is_left_to_the_renderer", no_logo, "", ""},
        LogoCase{"largest_square", largest_square, "", ""},
        LogoCase{"too_wide", too_wide, "", dimension_error(10001, 1)},
        LogoCase{"too_tall", too_tall, "", dimension_error(1, 10001)}),
    [](const auto& info) { return std::string(info.param.name); });

// vectorize_logo refuses oversized logos before tracing, as generate_qr_code does.
struct VectorizeCase {
  const char* name;
  Logo logo;
  std::string error;  // empty: an SVG document
};
void PrintTo(const VectorizeCase& c, std::ostream* os) { *os << c.name; }

class VectorizeLogo : public ::testing::TestWithParam<VectorizeCase> {};

TEST_P(VectorizeLogo, ChecksTheLogoBeforeTracing) {
  const auto& c = GetParam();
  auto answer = call("vectorize_logo", R"({"logoData":)" + bytes_json(c.logo()) + "}");
  if (c.error.empty()) {
    ASSERT_TRUE(answer) << answer.error().message;
    auto svg = json::parse(*answer);
    ASSERT_TRUE(svg && svg->is_string());
    EXPECT_NE(svg->as_string().find("<svg"), std::string::npos);
    // The traced SVG names the square's red fill as #FF0000.
    EXPECT_NE(svg->as_string().find("#FF0000"), std::string::npos);
  } else {
    EXPECT_EQ(answer, Answer(fail(c.error)));
  }
}

// Unlike generate_qr_code, vectorize_logo fails to decode empty bytes. The size and dimension
// refusals reuse the QR texts.
INSTANTIATE_TEST_SUITE_P(Table, VectorizeLogo,
                         ::testing::Values(VectorizeCase{"red_square", red_square, ""},
                                           VectorizeCase{"not_an_image", not_an_image,
                                                         "Failed to load logo image: Unsupported image format"},
                                           VectorizeCase{"empty_is_left_to_the_vectoriser", no_logo,
                                                         "Failed to load logo image: Unsupported image format"},
                                           VectorizeCase{"over_five_mib", five_mib_and_one, size_error("5.00")},
                                           VectorizeCase{"too_wide", too_wide, dimension_error(10001, 1)},
                                           VectorizeCase{"too_tall", too_tall, dimension_error(1, 10001)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pagemint::commands::testing
