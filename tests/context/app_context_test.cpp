/*
 * Checks version parsing and ordering, then the application context built from the bundled
 * configuration. The helper v parses a version string and records a failure on error, returning a
 * default SemVer so the calling comparison still runs. The ordering tests follow
 * semantic-versioning precedence: numeric fields compare as numbers, pre-releases rank below their
 * release, and build metadata takes no part. AppContextTest builds a fresh context before each
 * test and compares its configuration, package record, window icon, assets and permissions with
 * fixed expectations, and one test checks the icon against the output of an external image
 * converter.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "context/semver.hpp"

namespace pagemint::context {
namespace {

// ---- semantic versions -------------------------------------------------------------------------

SemVer v(const char* text) {
  auto r = SemVer::parse(text);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : SemVer{};
}

TEST(SemVer, ParsesOurVersion) {
  // The pre-release part comes back without its hyphen, the build part is empty, and to_string
  // must reproduce the input exactly.
  SemVer ours = v("0.5.0-beta.1");
  EXPECT_EQ(ours.major, 0u);
  EXPECT_EQ(ours.minor, 5u);
  EXPECT_EQ(ours.patch, 0u);
  EXPECT_EQ(ours.pre_release(), "beta.1");
  EXPECT_EQ(ours.build_metadata(), "");
  EXPECT_EQ(ours.to_string(), "0.5.0-beta.1");
}

TEST(SemVer, OursIsAPreReleaseOf050) {
  SemVer ours = v("0.5.0-beta.1");
  // A pre-release ranks below its own release but above every lower release, including 0.4.99 and
  // that version's own pre-releases.
  EXPECT_LT(ours, v("0.5.0"));
  EXPECT_GT(ours, v("0.4.0"));
  EXPECT_GT(ours, v("0.4.99"));
  EXPECT_GT(ours, v("0.4.99-rc.9"));
  EXPECT_LT(ours, v("0.5.1-alpha"));
  EXPECT_LT(ours, v("1.0.0"));
}

TEST(SemVer, OrdersAsTheSpecificationsExampleChain) {
  // 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-alpha.beta < 1.0.0-beta < 1.0.0-beta.2 < 1.0.0-beta.11
  // < 1.0.0-rc.1 < 1.0.0
  const char* chain[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
  // Checks each neighbouring pair in both directions so that operator< and operator> are both
  // exercised; eight versions give seven pairs.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    SCOPED_TRACE(std::string(chain[i]) + " < " + chain[i + 1]);
    EXPECT_LT(v(chain[i]), v(chain[i + 1]));
    EXPECT_GT(v(chain[i + 1]), v(chain[i]));
  }
}

TEST(SemVer, NumbersCompareNumerically) {
  EXPECT_LT(v("0.9.0"), v("0.10.0"));
  // beta.9 < beta.10 shows numeric identifiers inside a pre-release also compare as numbers, not
  // as text where "10" would sort before "9".
  EXPECT_LT(v("0.5.0-beta.9"), v("0.5.0-beta.10"));
  EXPECT_LT(v("0.5.0-1"), v("0.5.0-a"));  // numeric identifiers rank below alphanumeric ones
  EXPECT_LT(v("1.2.3"), v("1.2.10"));
}

TEST(SemVer, BuildMetadataIsIgnored) {
  // Equality ignores everything after +, yet build_metadata still returns that text verbatim.
  EXPECT_EQ(v("0.5.0-beta.1+build.5"), v("0.5.0-beta.1"));
  EXPECT_EQ(v("1.0.0+a"), v("1.0.0+b"));
  EXPECT_EQ(v("1.0.0+exp.sha.5114f85").build_metadata(), "exp.sha.5114f85");
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
  // Each literal breaks one rule: too few or too many fields, a prefix, leading zeros in a number,
  // empty or blank identifiers, an empty build part, surrounding spaces, an underscore, letters in
  // place of numbers, or a major number too large to hold.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.01.0", "1.0.00", "1.0.0-", "1.0.0-beta..1",
                          "1.0.0-01", "1.0.0+", "1.0.0-be ta", " 1.0.0", "1.0.0 ", "a.b.c", "1.0.0-beta_1",
                          "99999999999999999999.0.0"}) {
    SCOPED_TRACE(bad);
    auto r = SemVer::parse(bad);
    ASSERT_FALSE(r);
    // Every error message has a fixed prefix quoting the input in backticks, followed by the
    // specific reason.
    EXPECT_TRUE(r.error().message.starts_with("Failed to parse version `" + std::string(bad) + "`: "))
        << r.error().message;
  }
  EXPECT_EQ(SemVer::parse("1.0").error().message, "Failed to parse version `1.0`: expected three numbers MAJOR.MINOR.PATCH");
  // 0A starts with a zero but contains a letter, so it is alphanumeric and the leading-zero rule
  // for numbers does not apply.
  EXPECT_TRUE(SemVer::parse("1.0.0-0A.is.legal"));
}

// ---- the application context ------------------------------------------------------------------

class AppContextTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test runs with a null ctx.
    auto built = build_app_context();
    ASSERT_TRUE(built) << built.error().message;
    ctx = std::make_unique<AppContext>(std::move(*built));
  }
  std::unique_ptr<AppContext> ctx;
};

TEST_F(AppContextTest, Identity) {
  EXPECT_EQ(ctx->config.identifier, "com.nuvik.pagemint");
  EXPECT_EQ(ctx->config.product_name, "Pagemint");
  EXPECT_EQ(ctx->config.version, "0.5.0-beta.1");
}

TEST_F(AppContextTest, PackageInformation) {
  const auto& p = ctx->package_info;
  EXPECT_EQ(p.name, "Pagemint");
  EXPECT_EQ(p.version_text, "0.5.0-beta.1");
  EXPECT_EQ(p.version.major, 0u);
  EXPECT_EQ(p.version.minor, 5u);
  EXPECT_EQ(p.version.patch, 0u);
  EXPECT_EQ(p.version.pre_release(), "beta.1");
  EXPECT_TRUE(p.version.build.empty());
  EXPECT_EQ(p.description, "A lightweight desktop application for generating PDF templates");
  EXPECT_EQ(p.crate_name, "pagemint");
  // The parsed package version must order as a pre-release, landing above the earlier release line
  // and below its own release.
  EXPECT_LT(p.version, v("0.5.0"));
  EXPECT_GT(p.version, v("0.4.9"));
}

TEST_F(AppContextTest, TheOneWindow) {
  ASSERT_EQ(ctx->config.windows.size(), 1u);
  // Lookup is by window label; an unknown label returns nullptr rather than failing.
  const WindowConfig* w = ctx->window("main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ctx->window("other"), nullptr);
  EXPECT_EQ(w->url, "index.html");
  EXPECT_EQ(w->title, "Pagemint");
  EXPECT_TRUE(w->create);
  EXPECT_EQ(w->width, 1200);
  EXPECT_EQ(w->height, 800);
  ASSERT_TRUE(w->min_size);
  // The minimum size equals the initial 1200 x 800, and no maximum is set.
  EXPECT_EQ(*w->min_size, (Size{1200, 800}));
  EXPECT_FALSE(w->max_size);
  EXPECT_FALSE(w->x);
  EXPECT_FALSE(w->y);
  EXPECT_FALSE(w->center);
  EXPECT_TRUE(w->resizable && w->maximizable && w->minimizable && w->closable);
  EXPECT_TRUE(w->decorations);
  EXPECT_TRUE(w->visible && w->focus && w->focusable);
  EXPECT_FALSE(w->fullscreen || w->maximized || w->transparent);
  EXPECT_TRUE(w->shadow);
  EXPECT_FALSE(w->always_on_top || w->always_on_bottom || w->visible_on_all_workspaces || w->skip_taskbar);
  EXPECT_FALSE(w->content_protected);
  EXPECT_FALSE(w->devtools);
  EXPECT_TRUE(w->drag_drop_enabled);
  EXPECT_FALSE(w->zoom_hotkeys_enabled || w->browser_extensions_enabled || w->incognito);
  EXPECT_TRUE(w->javascript_enabled);
  // Each of these optional settings must be unset, so each converts to false.
  EXPECT_FALSE(w->theme || w->background_color || w->user_agent || w->proxy_url || w->data_directory ||
               w->window_class || w->parent);
}

TEST_F(AppContextTest, SecurityBuildAndServiceSettings) {
  EXPECT_FALSE(ctx->config.security.csp);
  EXPECT_FALSE(ctx->config.security.dev_csp);
  EXPECT_EQ(ctx->config.build.dev_url, "http://localhost:1420");
  EXPECT_EQ(ctx->config.build.frontend_dist, "../dist");
  EXPECT_TRUE(ctx->config.services.shell_open.starts_with("^("));
  EXPECT_TRUE(ctx->config.services.shell_open.ends_with(")$"));
  // The shell-open pattern is anchored with ^( and )$, and the resolved permissions must carry the
  // identical string.
  EXPECT_EQ(ctx->config.services.shell_open, ctx->permissions.shell_open_pattern);
}

TEST_F(AppContextTest, Packaging) {
  const auto& b = ctx->config.bundle;
  EXPECT_EQ(b.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/256x256.png",
                                               "icons/512x512.png", "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(b.icon_group_id, 32512);
  EXPECT_EQ(b.icon_group_sizes, (std::vector<int>{16, 32, 48, 64, 128, 256}));
  EXPECT_EQ(b.company, "nuvik");
  // The four-part file version is the numeric part of the version with a trailing zero; the
  // pre-release label does not appear in it.
  EXPECT_EQ(b.file_version, (std::array<std::uint16_t, 4>{0, 5, 0, 0}));
  EXPECT_EQ(b.common_controls_version, "6.0.0.0");
  EXPECT_EQ(b.bundle_type, "nsis");
}

TEST_F(AppContextTest, WindowIconIs16x16Rgba) {
  const auto& icon = ctx->default_window_icon;
  EXPECT_EQ(icon.width, 16);
  EXPECT_EQ(icon.height, 16);
  // 16 x 16 pixels at 4 bytes each is 1024 bytes.
  EXPECT_EQ(icon.rgba.size(), 1024u);
  // Transparent corners (rounded square), opaque centre.
  EXPECT_EQ(icon.rgba[3], 0);
  // Byte 3 is the alpha of pixel (0,0); (8 * 16 + 8) * 4 + 3 = 547 is the alpha of the pixel at
  // row 8, column 8.
  EXPECT_EQ(icon.rgba[(8 * 16 + 8) * 4 + 3], 255);
}

TEST_F(AppContextTest, WindowIconMatchesItsPng) {
  // ImageMagick (installed by the project's scripts) decodes the committed PNG independently.
  const char* convert = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
  // rgba:- writes raw 8-bit RGBA to stdout, the same layout as the stored icon; stderr is
  // discarded so a missing tool shows up as nothing read.
  std::string cmd = std::string(convert) + " '" + PAGEMINT_SOURCE_DIR + "/config/icons/16x16.png' -depth 8 rgba:- 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) GTEST_SKIP() << "convert is not available";
  // The buffer is twice the expected size so an oversized decode is caught by the 1024 check
  // instead of being silently cut.
  std::vector<unsigned char> rgba(2048);
  std::size_t n = fread(rgba.data(), 1, rgba.size(), pipe.get());
  // popen succeeds even when the shell cannot find the command, so an empty read is the sign that
  // the tool is missing.
  if (n == 0) GTEST_SKIP() << "convert is not available";
  ASSERT_EQ(n, 1024u);
  EXPECT_TRUE(std::equal(rgba.begin(), rgba.begin() + 1024, ctx->default_window_icon.rgba.begin()));
}

TEST_F(AppContextTest, AssetTableAndPermissionsAreInPlace) {
  EXPECT_NE(ctx->assets.find("/index.html"), nullptr);
  EXPECT_FALSE(ctx->permissions.grants.empty());
}

TEST_F(AppContextTest, BuildingTwiceGivesTheSameRecord) {
  // A second, independent build must agree on version, window title and icon pixels, showing the
  // build is repeatable.
  auto again = build_app_context();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->package_info.version, ctx->package_info.version);
  EXPECT_EQ(again->config.windows.front().title, ctx->config.windows.front().title);
  EXPECT_EQ(again->default_window_icon.rgba, ctx->default_window_icon.rgba);
}

}  // namespace
}  // namespace pagemint::context
