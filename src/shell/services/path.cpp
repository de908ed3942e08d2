// The path service and the base folders the page names.

#include <array>
#include <filesystem>
#include <string>

#include "shell/platform.hpp"
#include "shell/services/internal.hpp"
#include "shell/services/services.hpp"

namespace pagemint::shell::services {

namespace {

namespace fs = std::filesystem;

// The folder under the user's config and data folders that holds this application's own files.
constexpr std::string_view IDENTIFIER = "com.nuvik.pagemint";

// Lexically normal, without a trailing separator except for the root; "." for nothing.
std::string tidy(const fs::path& p) {
  // lexically_normal keeps a trailing separator and gives "" for an empty path: "a/./b/../c/"
  // becomes "a/c/" and then "a/c"; "" becomes ".".
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

}  // namespace

Result<fs::path> base_directory(const context::Permissions& p, std::string_view name) {
  if (name == "AppCache") {
    // The print preview writes here before anything else may have made the folder.
    (void)context::open_own_root(p.cache_dir);
    return p.cache_dir;
  }
  Backend& b = backend();
  if (name == "Cache") return b.user_folder(UserFolder::cache);
  if (name == "Config") return b.user_folder(UserFolder::config);
  if (name == "Data") return b.user_folder(UserFolder::data);
  if (name == "AppConfig") return b.user_folder(UserFolder::config) / IDENTIFIER;
  // Both names give the same folder.
  if (name == "AppData" || name == "AppLocalData") return b.user_folder(UserFolder::data) / IDENTIFIER;
  if (name == "AppLog") return b.user_folder(UserFolder::data) / IDENTIFIER / "logs";
  if (name == "Home") return b.user_folder(UserFolder::home);
  if (name == "Temp") return b.user_folder(UserFolder::temp);
  if (name == "Desktop") return b.user_folder(UserFolder::desktop);
  if (name == "Document") return b.user_folder(UserFolder::documents);
  if (name == "Download") return b.user_folder(UserFolder::downloads);
  if (name == "Picture") return b.user_folder(UserFolder::pictures);
  return fail("Failed to resolve the folder " + std::string(name) + ": unknown base folder");
}

Answer run_path(const context::Permissions& p, std::string_view command, const Args& args) {
  if (command == "resolve_directory") {
    auto name = args.string("directory");
    // Each failing argument or folder lookup is answered with its own error, unchanged.
    if (!name) return tl::unexpected(name.error());
    auto folder = base_directory(p, *name);
    if (!folder) return tl::unexpected(folder.error());
    auto below = args.optional_string("path");
    if (!below) return tl::unexpected(below.error());
    // An absolute "path" replaces the base folder under operator/, so the answer need not lie
    // inside it.
    return json_string(tidy(*below ? *folder / **below : *folder));
  }
  if (command == "join" || command == "resolve") {
    auto parts = args.strings("paths");
    if (!parts) return tl::unexpected(parts.error());
    fs::path out;
    if (command == "resolve") {
      std::error_code ec;
      // When the current folder cannot be read, ec is set and out stays empty, so the parts are
      // joined as they are, as "join" does.
      out = fs::current_path(ec);
    }
    for (const auto& part : *parts) out /= part;  // an absolute part starts over, as in any shell
    return json_string(tidy(out));
  }
  auto path = args.string("path");
  if (!path) return tl::unexpected(path.error());
  const fs::path p_in(*path);
  if (command == "normalize") return json_string(tidy(p_in));
  if (command == "is_absolute") return json_bool(p_in.is_absolute());
  if (command == "dirname") {
    // The path is tidied first, so "/a/b/" gives "/a"; a bare name such as "file" has no parent
    // and fails.
    const fs::path parent = fs::path(tidy(p_in)).parent_path();
    if (parent.empty()) return fail("Failed to get the folder of " + *path + ": the path has no parent");
    return json_string(parent.string());
  }
  if (command == "basename") {
    std::string name = fs::path(tidy(p_in)).filename().string();
    // "/" and "." give no usable name, and an empty path tidies to ".", so all three fail.
    if (name.empty() || name == "." || name == "/") return fail("Failed to get the name of " + *path + ": the path has no name");
    auto ext = args.optional_string("ext");
    if (!ext) return tl::unexpected(ext.error());
    // The suffix is cut only when the name is longer than it: "a.pdf" with ".pdf" gives "a", while
    // ".pdf" with ".pdf" stays whole.
    if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext)) {
      name.resize(name.size() - (*ext)->size());
    }
    return json_string(name);
  }
  if (command == "extname") {
    // Without the dot: "letter.pdf" gives "pdf".
    const std::string ext = fs::path(tidy(p_in)).extension().string();
    // A name such as ".profile" has no extension by the filesystem library's rule, so it fails
    // here too.
    if (ext.empty()) return fail("Failed to get the extension of " + *path + ": the path has no extension");
    return json_string(ext.substr(1));
  }
  // The failure names the command as the arguments carry it, not the bare command matched above.
  return fail("Command " + args.command() + " not found");
}

}  // namespace pagemint::shell::services
