#pragma once
// What the front end may call, from which window and page, where it may read and write, and
// what it may hand to the system to open.

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "context/fs_scope.hpp"
#include "util/invoke.hpp"
#include "util/result.hpp"

namespace pagemint::context {

// The scheme of the app's own pages: every page and asset is served under it.
inline constexpr std::string_view APP_SCHEME = "pagemint";
// The host of the app's own origin; another host under the scheme is not the app.
inline constexpr std::string_view APP_HOST = "localhost";
// The local development server's port (development builds only).
inline constexpr int DEV_SERVER_PORT = 1420;

// A grant of shell services as configured: which windows and pages get which permission sets.
struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;      // window-label globs
  std::vector<std::string> webviews;     // webview-label globs (none here)
  std::vector<std::string> permissions;  // permission-set names, "<service>:<set>"
  bool local = true;                     // the app's own pages are admitted
  std::vector<std::string> remote;       // URL globs of other admitted pages
  std::vector<std::string> platforms;    // empty: every platform
};

// One admitted way of calling a command.
struct GrantEntry {
  bool local = false;         // the app's own pages; otherwise `remote` applies
  std::string remote;         // URL glob of the calling page
  std::vector<std::string> windows;
  bool operator==(const GrantEntry&) const = default;
};

struct Permissions {
  bool development_build = false;
  std::vector<Capability> capabilities;
  // Full command name ("plugin:fs|write_file") to the ways it may be called, sorted by name.
  std::map<std::string, std::vector<GrantEntry>, std::less<>> grants;
  // The application cache folder, opened to the file-system service.
  std::filesystem::path cache_dir;
  // Shared by every copy: dialogs grow it, the file-system service reads it, from any thread.
  std::shared_ptr<FsScope> fs_scope;
  // The whole-target pattern of the shell-open service, and its compiled form.
  std::string shell_open_pattern;
  std::shared_ptr<const std::regex> shell_open_regex;
};

// The application cache folder: $XDG_CACHE_HOME/com.nuvik.pagemint, or ~/.cache/... without it.
std::filesystem::path app_cache_dir();

// True in a development build (the PAGEMINT_DEVELOPMENT option), never in a release build.
bool is_development_build();

// Builds the grants. Development builds also admit the local development server's pages.
Permissions resolve_permissions(bool development_build);
Permissions resolve_permissions(bool development_build, std::filesystem::path cache_dir);

// Checks one call before it runs. Service commands ("plugin:...") need a grant for the window
// and the calling page; the app's own commands are open to the app's own pages. Any call from
// another page is refused. The error is "Command <command> not allowed by ACL".
Result<void> authorize(const Permissions& permissions, std::string_view command, const Caller& caller);

// True for the origin of the app's own pages, exactly "pagemint://localhost" (scheme and host).
bool is_app_origin(std::string_view origin);
// True for an address under that origin ("pagemint://localhost/index.html").
bool is_app_url(std::string_view url);

// Checks a shell-open target against the pattern; the error is the refusal sentence.
Result<void> check_shell_open(const Permissions& permissions, std::string_view target);

// What the webview should do with a navigation to `url`: stay for the app's own pages (and the
// development server in development builds), hand http(s) addresses to the system browser, and
// refuse the rest (file:, data:, javascript: and the like).
enum class Navigation { allow, open_externally, refuse };
Navigation classify_navigation(const Permissions& permissions, std::string_view url);

// Glob match with "*" (any run) and "?" (one character).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace pagemint::context
