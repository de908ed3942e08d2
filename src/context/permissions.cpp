/*
 * Builds the fixed table of who may call which service command, and answers the checks made before
 * a call, a shell open or a navigation. resolve_permissions expands each capability's
 * permission-set names into keys of the form "plugin:<service>|<command>", each holding the pages
 * and windows allowed to call it. It also sets up the shared file scope and the compiled
 * shell-open pattern. authorize looks a call up in that table, check_shell_open matches a target
 * against the pattern, and classify_navigation sorts webview addresses. The development flag alone
 * decides whether the development server's pages count at all.
 */
#include "context/permissions.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#ifndef PAGEMINT_DONATION_HOST
// A build may supply its own host for the shell-open pattern; this default applies otherwise.
#define PAGEMINT_DONATION_HOST "donate.example.org"
#endif

namespace pagemint::context {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view IDENTIFIER = "com.nuvik.pagemint";

// The commands behind each permission set the capabilities may name.
struct PermissionSet {
  std::string_view name;
  std::string_view service;
  std::vector<std::string_view> commands;
};

// Built once. Capability permission names are matched against these names exactly; a name missing
// here grants nothing and raises no error.
const std::vector<PermissionSet>& permission_sets() {
  static const std::vector<PermissionSet> sets = {
      {"fs:read-file", "fs", {"read_file"}},
      {"fs:write-file", "fs", {"write_file", "open", "write"}},
      {"fs:read-dir", "fs", {"read_dir"}},
      {"fs:copy-file", "fs", {"copy_file"}},
      {"fs:create", "fs", {"create"}},
      {"fs:remove", "fs", {"remove"}},
      {"fs:rename", "fs", {"rename"}},
      {"fs:exists", "fs", {"exists"}},
      {"fs:stat", "fs", {"stat"}},
      {"fs:appcache-write-recursive",
       "fs",
       {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
        "write_text_file", "open"}},
      {"fs:read-text-file", "fs", {"read_text_file"}},
      {"dialog:default", "dialog", {"ask", "confirm", "message", "open", "save"}},
      {"shell-open:open", "shell-open", {"open"}},
      {"os:default", "os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
      {"path:default",
       "path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
  };
  return sets;
}

std::vector<std::string> dev_server_patterns() {
  std::vector<std::string> out;
  for (std::string_view scheme : {"http", "https"}) {
    for (std::string_view host : {"localhost", "127.0.0.1"}) {
      out.push_back(std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(DEV_SERVER_PORT) + "/*");
    }
  }
  return out;
}

std::vector<Capability> capabilities(bool development_build) {
  // The development server is trusted only while developing; in any other build a local
  // process listening on its port would otherwise get file-system and dialog access.
  const std::vector<std::string> remote = development_build ? dev_server_patterns() : std::vector<std::string>{};
  // Every capability admits all window labels through "*" and the app's own pages, and adds the
  // development patterns only when they were made.
  auto cap = [&](std::string id, std::string description, std::vector<std::string> permissions) {
    return Capability{std::move(id), std::move(description), {"*"}, {}, std::move(permissions), true, remote, {}};
  };
  return {
      cap("fs", "File system access",
          {"fs:read-file", "fs:write-file", "fs:read-dir", "fs:copy-file", "fs:create", "fs:remove", "fs:rename",
           "fs:exists", "fs:stat", "fs:appcache-write-recursive", "fs:read-text-file"}),
      cap("dialog", "File dialog access", {"dialog:default"}),
      cap("shell", "Shell access - restricted to file opening only", {"shell-open:open"}),
      cap("os",
          "Operating-system information, needed for the print preview's temporary folder; the default set is the "
          "smallest the service offers",
          {"os:default"}),
      cap("core:path", "Path API access (tempDir) for writing temp PDFs during print preview", {"path:default"}),
  };
}

std::string escape_regex(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A backslash goes before each regular-expression special character, so "a.b" becomes "a\.b"
    // and matches only a literal dot.
    if (std::string_view(".^$|()[]{}*+?\\/").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The alternatives are an absolute POSIX path, a drive-letter path and a UNC path, each ending in
// ".pdf" in any case, or an https address with some path under the donation host. The anchors make
// the whole target match one of them.
std::string shell_open_pattern() {
  return std::string("^(") + "/.+\\.[pP][dD][fF]$" + "|" + "[a-zA-Z]:[\\\\/].+\\.[pP][dD][fF]$" + "|" +
         "\\\\\\\\[^\\\\]+\\\\[^\\\\]+\\\\.+\\.[pP][dD][fF]$" + "|" + "https://" +
         escape_regex(PAGEMINT_DONATION_HOST) + "/.+" + ")$";
}

std::string_view scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  return colon == std::string_view::npos ? std::string_view{} : url.substr(0, colon);
}

bool remote_admitted(const Permissions& p, std::string_view origin_or_url) {
  if (!p.development_build) return false;
  std::string url(origin_or_url);
  // An origin has no path; the patterns cover every page below it.
  if (url.find('/', url.find("://") == std::string::npos ? 0 : url.find("://") + 3) == std::string::npos) url += '/';
  for (const std::string& pattern : dev_server_patterns()) {
    if (glob_match(pattern, url)) return true;
  }
  return false;
}

Result<void> refuse(std::string_view command) {
  return fail("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace

// Greedy, with backtracking to the last "*". For "a*c" against "abcc" the star takes nothing, then
// "b", then "bc", and only the last attempt matches. There is no escape, and an empty pattern
// matches only empty text.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

fs::path app_cache_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  fs::path base;
  // $XDG_CACHE_HOME counts only when it is set, non-empty and absolute. Otherwise ~/.cache is
  // used, or the temporary folder when HOME is unset or empty.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".cache";
  } else {
    base = fs::temp_directory_path();
  }
  return (base / IDENTIFIER).lexically_normal();
}

bool is_development_build() {
#if defined(PAGEMINT_DEVELOPMENT)
  return true;
#else
  return false;
#endif
}

Permissions resolve_permissions(bool development_build) { return resolve_permissions(development_build, app_cache_dir()); }

Permissions resolve_permissions(bool development_build, fs::path cache_dir) {
  Permissions p;
  p.development_build = development_build;
  p.capabilities = capabilities(development_build);
  for (const Capability& cap : p.capabilities) {
    std::vector<GrantEntry> entries;
    // Each capability yields one entry for its own pages and one per remote pattern, all with its
    // window globs.
    if (cap.local) entries.push_back(GrantEntry{true, {}, cap.windows});
    for (const std::string& remote : cap.remote) entries.push_back(GrantEntry{false, remote, cap.windows});
    for (const std::string& set_name : cap.permissions) {
      for (const PermissionSet& set : permission_sets()) {
        if (set.name != set_name) continue;
        for (std::string_view command : set.commands) {
          auto& list = p.grants["plugin:" + std::string(set.service) + "|" + std::string(command)];
          // A command granted by two sets keeps one copy of each way of calling it.
          for (const GrantEntry& e : entries) {
            // fs:write-file and fs:appcache-write-recursive both list write_file and open. Within
            // the one capability their entries are equal and kept once.
            if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
          }
        }
      }
    }
  }
  p.cache_dir = cache_dir.lexically_normal();
  // Held by pointer so that every copy of these permissions sees the paths a dialog admits later.
  p.fs_scope = std::make_shared<FsScope>(p.cache_dir);
  p.shell_open_pattern = shell_open_pattern();
  p.shell_open_regex = std::make_shared<const std::regex>(p.shell_open_pattern, std::regex::ECMAScript);
  return p;
}

static std::string app_origin_text() { return std::string(APP_SCHEME) + "://" + std::string(APP_HOST); }

bool is_app_origin(std::string_view origin) { return origin == app_origin_text(); }

bool is_app_url(std::string_view url) {
  const std::string origin = app_origin_text();
  if (!url.starts_with(origin)) return false;
  const std::string_view rest = url.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Result<void> authorize(const Permissions& permissions, std::string_view command, const Caller& caller) {
  const bool own_page = is_app_origin(caller.origin);
  if (!command.starts_with("plugin:")) {
    // The app's own commands need no grant, but only the app's pages (and the development
    // server while developing) may reach the invoke channel at all.
    if (own_page || remote_admitted(permissions, caller.origin)) return {};
    return refuse(command);
  }
  const auto found = permissions.grants.find(command);
  if (found == permissions.grants.end()) return refuse(command);
  for (const GrantEntry& entry : found->second) {
    // The conditional's last operand is the whole conjunction. A remote entry needs a development
    // build and a pattern matching the origin plus "/".
    const bool page_ok = entry.local ? own_page : remote_admitted(permissions, caller.origin) &&
                                                      glob_match(entry.remote, std::string(caller.origin) + "/");
    if (!page_ok) continue;
    for (const std::string& window : entry.windows) {
      if (glob_match(window, caller.window_label)) return {};
    }
  }
  return refuse(command);
}

Result<void> check_shell_open(const Permissions& permissions, std::string_view target) {
  // Permissions without a compiled pattern refuse every target, a NUL refuses too, and regex_match
  // needs the whole target to match.
  if (permissions.shell_open_regex && target.find('\0') == std::string_view::npos &&
      std::regex_match(target.begin(), target.end(), *permissions.shell_open_regex)) {
    return {};
  }
  return fail("Failed to open " + std::string(target) + ": the target is not allowed by the shell-open pattern");
}

Navigation classify_navigation(const Permissions& permissions, std::string_view url) {
  const std::string_view scheme = scheme_of(url);
  if (is_app_url(url) || url == "about:blank" || url == "about:srcdoc") return Navigation::allow;
  // The print preview shows its PDF from a blob: address of the app's own origin.
  if (scheme == "blob" && is_app_url(url.substr(5))) return Navigation::allow;
  if (scheme == "http" || scheme == "https") {
    // In a release build every http(s) address goes to the system browser.
    return remote_admitted(permissions, url) ? Navigation::allow : Navigation::open_externally;
  }
  // Any other scheme, or an address with no scheme, is refused.
  return Navigation::refuse;
}

}  // namespace pagemint::context
