#pragma once
// The folders and files the front end may touch through the file-system service. It starts with
// the application cache folder and grows by every path an open or save dialog hands back.

#include <filesystem>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pagemint::context {

class FsScope {
 public:
  // `cache_dir` and everything below it are allowed from the start.
  explicit FsScope(std::filesystem::path cache_dir);

  // Admits one file (a dialog's answer) for the rest of the run.
  void allow_file(const std::filesystem::path& path);
  // Admits a folder and everything below it.
  void allow_directory(const std::filesystem::path& path);

  // Checks a path argument. It must be absolute and free of ".." components; links are
  // resolved, and the real path must equal an allowed file or lie inside an allowed folder
  // (component by component, so "/cache-evil" is not inside "/cache"). Answers the path as
  // given; the error is "forbidden path: <path>".
  Result<std::filesystem::path> check(std::string_view path) const;

  // For tests and diagnostics: the allowed entries as resolved when they were added.
  std::vector<std::filesystem::path> allowed() const;

 private:
  struct Entry {
    std::filesystem::path path;      // lexically normal, absolute
    std::filesystem::path resolved;  // links resolved when added
    bool recursive;
  };
  void add(const std::filesystem::path& path, bool recursive);

  mutable std::shared_mutex mutex_;
  std::vector<Entry> entries_;
};

// Real path of `path` with every link resolved, also through parts that do not exist yet.
std::filesystem::path resolve_links(const std::filesystem::path& path);

}  // namespace pagemint::context
