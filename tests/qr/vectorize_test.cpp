/*
 * Tests vectorize_logo_to_svg, which turns logo image bytes into SVG text, using either its
 * default tracer or one passed in that receives a PNG path and an SVG path to write. The fixture
 * points TMPDIR at a fresh folder for each test and restores it afterwards, so every test can
 * require that the call left nothing behind there. Good inputs are checked against a direct trace
 * and a librsvg rendering, the parameterized cases check the exact message of each failing step,
 * and the last tests cover a throwing tracer, a missing temporary folder and calls running at
 * once.
 */
#include "qr/vectorize.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "image/image.hpp"
#include "trace/svg_judge.hpp"
#include "trace/tracer.hpp"

namespace pagemint::qr {
namespace {

namespace fs = std::filesystem;
using testing_logos::Logo;

// Points the system's temporary folder (TMPDIR) at a fresh folder of the test's own.
class Vectorize : public testing::Test {
 protected:
  // temp_directory_path still reads the old TMPDIR here, so the new folder is made inside it;
  // mkdtemp fills in the XXXXXX in place, hence the writable buffer, and a failed ASSERT in SetUp
  // skips the test body.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) saved_ = old;
    std::string tmpl = (fs::temp_directory_path() / "pagemint_vectorize_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    tmp_ = tmpl;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    // TMPDIR is reset to its saved value, or unset when there was none, before the folder is
    // removed; the error_code form keeps a failed removal from throwing during teardown.
    if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }
  bool tmp_is_empty() const { return fs::is_empty(tmp_); }

  fs::path tmp_;
  std::optional<std::string> saved_;
};

std::vector<std::uint8_t> png_of(const Logo& logo) {
  image::Image img{logo.width, logo.height, 4, logo.pixels};
  auto png = image::encode_png(img);
  EXPECT_TRUE(png);
  return png ? *png : std::vector<std::uint8_t>{};
}

// Collects fill colours in document order, counting only the uppercase six-digit form;
// fill="#FF0000" adds "#FF0000", while a lowercase or three-digit colour would not be counted at
// all.
std::vector<std::string> fills_of(const std::string& svg) {
  std::vector<std::string> fills;
  std::regex fill("fill=\"(#[0-9A-F]{6})\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), fill); it != std::sregex_iterator(); ++it)
    fills.push_back((*it)[1]);
  return fills;
}

std::string svg_head(std::uint32_t w, std::uint32_t h) {
  return "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
         std::to_string(h) + "\">";
}

// A red square and a blue disc on a fully transparent background.
Logo badge(std::uint32_t w, std::uint32_t h) {
  Logo logo(w, h, testing_logos::CLEAR);
  logo.paint(testing_logos::rect(w * 0.1, h * 0.1, w * 0.45, h * 0.9), {255, 0, 0, 255});
  // The radius follows the smaller side, so for 120 × 80 it is 16 and the disc is centred at
  // (86.4, 40).
  logo.paint(testing_logos::disc(w * 0.72, h * 0.5, std::min(w, h) * 0.2), {0, 0, 255, 255}, 4);
  return logo;
}

TEST_F(Vectorize, LogoOnTransparentBackgroundGivesPathsOnlyForItsParts) {
  Logo logo = badge(120, 80);
  auto svg = vectorize_logo_to_svg(png_of(logo));
  ASSERT_TRUE(svg) << svg.error().message;
  EXPECT_NE(svg->find(svg_head(120, 80)), std::string::npos);
  // Exactly two fills, red before blue: the clear background gets no path of its own.
  EXPECT_EQ(fills_of(*svg), (std::vector<std::string>{"#FF0000", "#0000FF"}));
  // The same text the tracer gives for these pixels, and librsvg draws nothing where it was clear.
  auto direct = trace::trace_rgba({logo.pixels, logo.width, logo.height});
  ASSERT_TRUE(direct);
  // Byte-equal to the tracer's text for the raw pixels, so passing through a PNG changes nothing
  // in the output.
  EXPECT_EQ(*svg, *direct);
  auto rendered = testing_logos::render_svg(*svg, 120, 80);
  ASSERT_TRUE(rendered) << "librsvg refused the document";
  auto f = testing_logos::compare(logo, *rendered);
  // The comparison must find nothing painted away and at least 97 % agreement with the source
  // pixels.
  EXPECT_EQ(f.painted_away, 0u);
  EXPECT_GE(f.agreement, 0.97);
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(Vectorize, ImageWithoutAlphaTracesOpaque) {
  // An RGB file: every pixel is opaque, so nothing is keyed even where the colour is black.
  image::Image rgb{40, 20, 3, std::vector<std::uint8_t>(40 * 20 * 3, 0)};
  // Sets the green byte of each pixel in the right half; for x 20, y 0 that is byte (0·40+20)·3+1
  // = 61. The left half stays black, giving the two fills in that order.
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 20; x < 40; ++x) rgb.pixels[(y * 40 + x) * 3 + 1] = 255;
  auto png = image::encode_png(rgb);
  ASSERT_TRUE(png);
  auto svg = vectorize_logo_to_svg(*png);
  ASSERT_TRUE(svg) << svg.error().message;
  EXPECT_EQ(fills_of(*svg), (std::vector<std::string>{"#000000", "#00FF00"}));
  ASSERT_TRUE(testing_logos::render_svg(*svg, 40, 20));
}

// One failure scenario; a null tracer marks input that must fail before any tracer call, which the
// test checks through its call count.
struct FailureCase {
  const char* name;
  std::vector<std::uint8_t> input;
  // What the injected tracer does with the two paths; empty: the tracer must not be called.
  std::function<Result<void>(const fs::path&, const fs::path&)> tracer;
  const char* message;
};

// Inherits the fixture, so each case also gets its own TMPDIR and the emptiness check.
class VectorizeFailures : public Vectorize, public testing::WithParamInterface<FailureCase> {};

// The injected tracer first checks what the call prepared: a PNG in a subfolder of tmp_, beside
// the SVG path with the same stem, named from logo_vectorize_ and the process id, the file at mode
// 0600 and the folder at 0700, and no SVG yet. Only then does it run the case's own behaviour.
TEST_P(VectorizeFailures, AnswerTheStepsMessageAndLeaveNoFile) {
  const auto& c = GetParam();
  std::atomic<int> calls = 0;
  auto svg = vectorize_logo_to_svg(c.input, [&](const fs::path& png, const fs::path& out) -> Result<void> {
    ++calls;
    // The image is in place for the tracer: a PNG in a private folder of the temporary folder.
    EXPECT_EQ(png.parent_path().parent_path(), tmp_);
    EXPECT_EQ(png.parent_path(), out.parent_path());
    EXPECT_TRUE(png.filename().string().starts_with("logo_vectorize_" + std::to_string(::getpid()) + "_"));
    EXPECT_EQ(png.stem(), out.stem());
    EXPECT_EQ(png.extension(), ".png");
    EXPECT_EQ(out.extension(), ".svg");
    struct stat st{};
    EXPECT_EQ(::stat(png.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(::stat(png.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(out));
    return c.tracer(png, out);
  });
  ASSERT_FALSE(svg);
  EXPECT_EQ(svg.error().message, c.message);
  EXPECT_EQ(calls, c.tracer ? 1 : 0);
  EXPECT_TRUE(tmp_is_empty());
}

// The temporary stream closes at the end of the statement, so the file is complete before the
// tracer returns; the answer is always success.
Result<void> write_bytes(const fs::path& out, std::string bytes) {
  std::ofstream(out, std::ios::binary) << bytes;
  return {};
}

// Load failures stop before the tracer; a tracer's reason follows the "Failed to vectorize logo: "
// prefix even when it left a file behind; a tracer that succeeds without output, or writes bytes
// that are not UTF-8, fails when the SVG is read back. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Vectorize, VectorizeFailures,
    testing::Values(
        FailureCase{"not_an_image", {'h', 'e', 'l', 'l', 'o'}, nullptr,
                    "Failed to load logo image: Unsupported image format"},
        FailureCase{"empty", {}, nullptr, "Failed to load logo image: Unsupported image format"},
        FailureCase{"tracer_reason", png_of(badge(30, 30)),
                    [](const fs::path&, const fs::path&) -> Result<void> { return fail(trace::NO_KEY_REASON); },
                    "Failed to vectorize logo: unable to find unused color in image to use as key"},
        FailureCase{"tracer_leaves_a_file_and_fails", png_of(badge(30, 30)),
                    [](const fs::path&, const fs::path& out) -> Result<void> {
                      write_bytes(out, "<svg/>");
                      return fail(trace::NO_OUTPUT_REASON);
                    },
                    "Failed to vectorize logo: Cannot create output file."},
        FailureCase{"no_output", png_of(badge(30, 30)),
                    [](const fs::path&, const fs::path&) -> Result<void> { return {}; },
                    "Failed to read SVG file: No such file or directory"},
        FailureCase{"output_not_utf8", png_of(badge(30, 30)),
                    [](const fs::path&, const fs::path& out) { return write_bytes(out, "<svg>\xC3\x28</svg>"); },
                    "Failed to read SVG file: stream did not contain valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// The exception leaves the call with its own type, yet the half-written SVG, the PNG and their
// folder are still gone.
TEST_F(Vectorize, ThrowingTracerEndsTheCallAndLeavesNoFile) {
  auto png = png_of(badge(30, 30));
  EXPECT_THROW(vectorize_logo_to_svg(png,
                                     [](const fs::path&, const fs::path& out) -> Result<void> {
                                       write_bytes(out, "<svg");
                                       throw std::runtime_error("disk full");
                                     }),
               std::runtime_error);
  EXPECT_TRUE(tmp_is_empty());
}

// With TMPDIR naming a folder that does not exist, creating the working file fails with the
// system's reason; TearDown still restores TMPDIR.
TEST_F(Vectorize, MissingTemporaryFolderFailsToCreateTheFile) {
  ::setenv("TMPDIR", (tmp_ / "gone").c_str(), 1);
  auto svg = vectorize_logo_to_svg(png_of(badge(30, 30)));
  ASSERT_FALSE(svg);
  EXPECT_EQ(svg.error().message, "Failed to create temp file: No such file or directory");
}

// Six solid logos of distinct sizes and colours run on six threads released together by go; each
// result must carry its own width, height and single colour, so calls at once do not share working
// files. For k = 5 the logo is 90 × 55 and the fill is "#C8C80A".
TEST_F(Vectorize, CallsAtOnceEachGetTheirOwnLogo) {
  struct Job {
    Logo logo;
    std::vector<std::uint8_t> png;
    Result<std::string> svg = fail("not run");
  };
  std::vector<Job> jobs;
  for (std::uint32_t k = 0; k < 6; ++k) {
    Logo logo(40 + k * 10, 30 + k * 5, {static_cast<std::uint8_t>(k * 40), 200, 10, 255});
    jobs.push_back({logo, png_of(logo)});
  }
  std::atomic<bool> go = false;
  std::vector<std::thread> threads;
  // All jobs are pushed before any thread takes a reference, so the vector never reallocates under
  // them.
  for (auto& job : jobs)
    threads.emplace_back([&job, &go] {
      while (!go) std::this_thread::yield();
      job.svg = vectorize_logo_to_svg(job.png);
    });
  go = true;
  for (auto& t : threads) t.join();
  for (std::uint32_t k = 0; k < jobs.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(jobs[k].svg) << jobs[k].svg.error().message;
    EXPECT_NE(jobs[k].svg->find(svg_head(jobs[k].logo.width, jobs[k].logo.height)), std::string::npos);
    char fill[8];
    std::snprintf(fill, sizeof fill, "#%02X%02X%02X", k * 40, 200, 10);
    EXPECT_EQ(fills_of(*jobs[k].svg), std::vector<std::string>{fill});
  }
  EXPECT_TRUE(tmp_is_empty());
}

}  // namespace
}  // namespace pagemint::qr
