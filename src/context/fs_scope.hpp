#pragma once
// The folders and files the front end may touch through the file-system service. It starts with
// the application cache folder and grows by every path an open or save dialog hands back.

#include <filesystem>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "util/result.hpp"

namespace pagemint::context {

class FsScope {
 public:
  // `cache_dir` and everything below it are allowed from the start. It is the application's own
  // folder, opened by open_own_root on every walk: a link planted at its name or a folder of
  // another user admits nothing, so it cannot redirect what the page writes.
  explicit FsScope(std::filesystem::path cache_dir);

  // Admits one file (a dialog's answer) for the rest of the run.
  void allow_file(const std::filesystem::path& path);
  // Admits a folder and everything below it.
  void allow_directory(const std::filesystem::path& path);

  // Where an admitted path lies: the allowed folder it starts from (as resolved when it was
  // admitted) and the components below it, none of them "." or "..". A picked file gives its
  // folder and its own name. The file operations walk these components from a descriptor of
  // `root` without following any link, so nothing planted below the folder can lead outside.
  struct Location {
    std::filesystem::path root;
    std::vector<std::string> parts;
    // The root is the application's own folder: the walk refuses it unless it is a folder of
    // the user's (it may have been swapped for a link or another user's folder since).
    bool own_root = false;
  };

  // Checks a path argument. It must be absolute, free of ".." components and NUL, and, as
  // written, equal an allowed file or lie inside an allowed folder (component by component, so
  // "/cache-evil" is not inside "/cache"). The error is "forbidden path: <path>".
  Result<Location> locate(std::string_view path) const;
  // locate(), answering the path as given.
  Result<std::filesystem::path> check(std::string_view path) const;

  // For tests and diagnostics: the allowed entries as resolved when they were added.
  std::vector<std::filesystem::path> allowed() const;

 private:
  struct Entry {
    std::filesystem::path path;      // lexically normal, absolute
    std::filesystem::path resolved;  // links resolved when added (an own root: all but its last)
    bool recursive;
    bool own_root = false;
  };
  void add(const std::filesystem::path& path, bool recursive);

  mutable std::shared_mutex mutex_;
  std::vector<Entry> entries_;
};

// Opens the application's own folder `root`, making it (readable by the user only) when it is
// missing; a link at its last component is never followed. Fails with
// too_many_symbolic_link_levels when it is a link, not a folder or not the user's, with the
// system's cause otherwise.
platform::OsResult<platform::Handle> open_own_root(const std::filesystem::path& root);

// Real path of `path` with every link resolved, also through parts that do not exist yet.
std::filesystem::path resolve_links(const std::filesystem::path& path);

}  // namespace pagemint::context
