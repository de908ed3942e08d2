/*
 * Keeps the paths the front end may reach and turns a requested path into an allowed root plus the
 * components below it. The constructor seeds the list with the cache folder, marked as the
 * application's own root. allow_file and allow_directory append entries under the exclusive lock,
 * while locate, check and allowed read under the shared one, so dialogs and the file service can
 * run on different threads. A walk uses open_own_root to open that own root.
 */
#include "context/fs_scope.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "util/log.hpp"

namespace pagemint::context {

namespace fs = std::filesystem;

namespace {

bool has_dot_dot(const fs::path& p) {
  return std::any_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
}

// The components of `inner` below `outer`, compared by whole components; nothing when
// `inner` is not `outer` or below it. "." components are dropped.
std::optional<std::vector<std::string>> below(const fs::path& inner, const fs::path& outer) {
  // Outer is matched whole component by component: "/cache/a/./b" below "/cache" gives {"a", "b"},
  // while "/cache-old" differs at its second component and gives nothing.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o) {
    if (o->empty() || *o == ".") continue;  // trailing separator of a folder
    while (i != inner.end() && *i == ".") ++i;
    if (i == inner.end() || *i != *o) return std::nullopt;
    ++i;
  }
  std::vector<std::string> parts;
  for (; i != inner.end(); ++i) {
    if (i->empty() || *i == ".") continue;
    parts.push_back(i->string());
  }
  return parts;
}

}  // namespace

fs::path resolve_links(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  // When canonicalising fails, the lexical form is kept so that the entry still compares as
  // written.
  return ec ? path.lexically_normal() : real;
}

FsScope::FsScope(fs::path cache_dir) {
  // An empty or relative folder leaves the list empty, so every path is refused until a dialog
  // adds one.
  if (cache_dir.empty() || !cache_dir.is_absolute()) return;
  const fs::path normal = cache_dir.lexically_normal();
  // Links are resolved above the folder, never at its own name: the walk opens that itself.
  Entry entry{normal, resolve_links(normal.parent_path()) / normal.filename(), true, true};
  std::unique_lock lock(mutex_);
  entries_.push_back(std::move(entry));
}

platform::OsResult<platform::Handle> open_own_root(const fs::path& root) {
  const auto refused = tl::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
  auto dir = platform::open_folder(root);
  // A folder is made only when it is missing. Errors from create_directories are ignored because
  // the open that follows reports any real failure, and file_exists from a concurrent maker is
  // accepted.
  if (!dir && dir.error() == std::errc::no_such_file_or_directory) {
    std::error_code ec;
    fs::create_directories(root.parent_path(), ec);
    if (auto made = platform::make_folder(root, true); made && made != std::errc::file_exists) {
      return tl::unexpected(made);
    }
    dir = platform::open_folder(root);
  }
  if (!dir) {
    if (dir.error() == std::errc::too_many_symbolic_link_levels || dir.error() == std::errc::not_a_directory) {
      log::warn("pagemint::context", "The application folder is a link or not a folder, so it is not used",
                {{"path", root.string()}});
      return refused;
    }
    return dir;
  }
  auto st = platform::status(*dir);
  // A status that cannot be read is refused the same way as a folder of another user.
  if (!st || !st->owned_by_user) {
    log::warn("pagemint::context", "The application folder belongs to another user, so it is not used",
              {{"path", root.string()}});
    return refused;
  }
  return dir;
}

void FsScope::add(const fs::path& path, bool recursive) {
  if (path.empty() || !path.is_absolute()) return;
  Entry entry{path.lexically_normal(), resolve_links(path), recursive};
  std::unique_lock lock(mutex_);
  entries_.push_back(std::move(entry));
}

void FsScope::allow_file(const fs::path& path) { add(path, false); }

void FsScope::allow_directory(const fs::path& path) { add(path, true); }

Result<FsScope::Location> FsScope::locate(std::string_view text) const {
  const fs::path path(text);
  auto forbidden = [&] { return fail("forbidden path: " + std::string(text)); };
  if (text.empty() || !path.is_absolute() || has_dot_dot(path) || text.find('\0') != std::string_view::npos) {
    return forbidden();
  }
  std::shared_lock lock(mutex_);
  for (const Entry& e : entries_) {
    // Judged as written: a link is never resolved here, the walk refuses to follow one.
    for (const fs::path* base : {&e.path, &e.resolved}) {
      auto parts = below(path, *base);
      if (!parts) continue;
      if (e.recursive) return Location{e.resolved, std::move(*parts), e.own_root};
      // A picked file must be that very file.
      if (parts->empty()) return Location{e.resolved.parent_path(), {e.resolved.filename().string()}};
    }
  }
  return forbidden();
}

Result<fs::path> FsScope::check(std::string_view text) const {
  auto located = locate(text);
  if (!located) return tl::unexpected(located.error());
  return fs::path(text);
}

std::vector<fs::path> FsScope::allowed() const {
  std::shared_lock lock(mutex_);
  std::vector<fs::path> out;
  for (const Entry& e : entries_) out.push_back(e.resolved);
  return out;
}

}  // namespace pagemint::context
