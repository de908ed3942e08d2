/*
 * Fills the application's configuration from compile-time constants and sets up the main window.
 * It then attaches the embedded asset table, the window icon, the parsed package version and the
 * permissions for the build mode.
 */
#include "context/app_context.hpp"

namespace pagemint::context {

namespace {

// Sized as WindowIcon::rgba (16 x 16 x 4) so that it assigns whole; more than 1,024 values fail to
// compile, and fewer leave the rest zero.
constexpr std::array<std::uint8_t, 1024> kWindowIcon = {
#include "context/window_icon.inc"
};

WindowConfig main_window() {
  WindowConfig w;
  w.label = std::string(MAIN_WINDOW_LABEL);
  w.url = std::string(MAIN_WINDOW_PAGE);
  w.title = std::string(PRODUCT_NAME);
  w.width = MAIN_WINDOW_WIDTH;
  w.height = MAIN_WINDOW_HEIGHT;
  // The window may grow but never become smaller than it opens.
  w.min_size = Size{MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT};
  return w;  // every other member keeps the value its declaration gives
}

}  // namespace

// A linear search in which the first label match wins. The pointer points into config.windows, so
// it stays valid only while this context lives and its windows are unchanged.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : config.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

Result<AppContext> build_app_context() {
  AppContext ctx;
  Config& c = ctx.config;
  c.identifier = std::string(IDENTIFIER);
  c.product_name = std::string(PRODUCT_NAME);
  c.version = std::string(VERSION);
  c.windows = {main_window()};
  c.build = {std::string(DEV_URL), std::string(FRONTEND_DIST)};
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/256x256.png",
                    "icons/512x512.png", "icons/icon.icns",   "icons/icon.ico"};
  c.bundle.icon_group_id = ICON_GROUP_ID;
  c.bundle.icon_group_sizes.assign(ICON_GROUP_SIZES.begin(), ICON_GROUP_SIZES.end());
  c.bundle.company = std::string(COMPANY);
  c.bundle.file_version = FILE_VERSION;
  c.bundle.common_controls_version = std::string(COMMON_CONTROLS_VERSION);
  c.bundle.bundle_type = std::string(BUNDLE_TYPE);

  ctx.assets = embedded::table();
  ctx.default_window_icon.rgba = kWindowIcon;

  // Only this parse can fail the build. A version text that is not semantic gives "Failed to build
  // the application context: " followed by the parser's message.
  auto version = SemVer::parse(VERSION);
  if (!version) return fail("Failed to build the application context: " + version.error().message);
  ctx.package_info.name = std::string(PRODUCT_NAME);
  ctx.package_info.version = std::move(*version);
  ctx.package_info.version_text = std::string(VERSION);
  ctx.package_info.description = std::string(DESCRIPTION);
  ctx.package_info.authors = std::string(AUTHORS);
  ctx.package_info.crate_name = std::string(PACKAGE_NAME);

#ifdef PAGEMINT_DEVELOPMENT
  ctx.permissions = resolve_permissions(true);
#else
  ctx.permissions = resolve_permissions(false);
#endif
  // Must follow the permission resolution just above, since the service copies its pattern; both
  // then hold the same text.
  c.services.shell_open = ctx.permissions.shell_open_pattern;
  return ctx;
}

}  // namespace pagemint::context
