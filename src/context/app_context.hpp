#pragma once
// The application's fixed configuration: identity, the one window, security, build, packaging
// and service settings, the window icon, package information, the asset table and the resolved
// permissions. Built once at start by `build_app_context`; never changed afterwards.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/assets.hpp"
#include "context/permissions.hpp"
#include "context/semver.hpp"
#include "util/result.hpp"

namespace pagemint::context {

// ---- Constants of the program ---------------------------------------------------------------

inline constexpr std::string_view IDENTIFIER = "com.nuvik.pagemint";
inline constexpr std::string_view PRODUCT_NAME = "Pagemint";
inline constexpr std::string_view VERSION = "0.5.0-beta.1";
inline constexpr std::string_view DESCRIPTION = "A lightweight desktop application for generating PDF templates";
inline constexpr std::string_view PACKAGE_NAME = "pagemint";
inline constexpr std::string_view COMPANY = "nuvik";
inline constexpr std::string_view AUTHORS = "nuvik";

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view MAIN_WINDOW_PAGE = "index.html";
inline constexpr int MAIN_WINDOW_WIDTH = 1200;   // logical pixels
inline constexpr int MAIN_WINDOW_HEIGHT = 800;   // logical pixels

// The development server (used only while the front end is developed) and the build folder the
// asset table is made from.
inline constexpr std::string_view DEV_URL = "http://localhost:1420";
inline constexpr std::string_view FRONTEND_DIST = "../dist";

// Windows resources (config/windows/): the icon group's resource id and image sizes.
inline constexpr int ICON_GROUP_ID = 32512;
inline constexpr std::array<int, 6> ICON_GROUP_SIZES = {16, 32, 48, 64, 128, 256};
inline constexpr std::array<std::uint16_t, 4> FILE_VERSION = {0, 5, 0, 0};
inline constexpr std::string_view COMMON_CONTROLS_VERSION = "6.0.0.0";
inline constexpr std::string_view BUNDLE_TYPE = "nsis";  // the installer the release ships with

// ---- The record ------------------------------------------------------------------------------

// An optional window size; no maximum size is set for our window.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The one window's settings. Sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url;  // page of the embedded assets
  std::string title;
  bool create = true;
  int width = 0;
  int height = 0;
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  std::optional<int> x, y;  // none: the system places the window
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  bool visible = true, focus = true, focusable = true;
  bool fullscreen = false, maximized = false;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false, skip_taskbar = false;
  bool content_protected = false;
  bool devtools = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool javascript_enabled = true;
  std::optional<std::string> theme;             // none: the system's
  std::optional<std::string> background_color;  // none set
  std::optional<std::string> user_agent, proxy_url, data_directory, window_class, parent;
};

struct SecuritySettings {
  std::optional<std::string> csp;      // none: no content-security policy header is added
  std::optional<std::string> dev_csp;  // none
};

struct BuildSettings {
  std::string dev_url;
  std::string frontend_dist;
};

struct BundleSettings {
  std::vector<std::string> icons;  // listed for packaging
  int icon_group_id = 0;
  std::vector<int> icon_group_sizes;
  std::string company;
  std::array<std::uint16_t, 4> file_version{};
  std::string common_controls_version;
  std::string bundle_type;
};

struct ServiceSettings {
  // The pattern every target of the shell-open service must match as a whole (the same text as
  // the resolved permissions' `shell_open_pattern`).
  std::string shell_open;
};

struct Config {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  BuildSettings build;
  BundleSettings bundle;
  ServiceSettings services;
};

// The default window icon: 16 x 16 pixels, 8-bit RGBA, rows from the top, 1,024 bytes.
struct WindowIcon {
  static constexpr int width = 16;
  static constexpr int height = 16;
  std::array<std::uint8_t, 16 * 16 * 4> rgba{};
};

struct PackageInfo {
  std::string name;         // the product name, "Pagemint"
  SemVer version;           // 0.5.0-beta.1
  std::string version_text; // "0.5.0-beta.1"
  std::string description;
  std::string authors;
  std::string crate_name;   // the package name, "pagemint"
};

struct AppContext {
  Config config;
  AssetTable assets;  // the table linked into the executable; served with serve_asset(assets, path)
  WindowIcon default_window_icon;
  PackageInfo package_info;
  Permissions permissions;

  // The window with this label, or nothing.
  const WindowConfig* window(std::string_view label) const;
};

// Builds the record from the constants above. Fails only on a broken invariant of the build (the
// version text not a semantic version); the program entry then stops.
Result<AppContext> build_app_context();

}  // namespace pagemint::context
