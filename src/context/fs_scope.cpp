#include "context/fs_scope.hpp"

#include <algorithm>
#include <mutex>
#include <string>

namespace pagemint::context {

namespace fs = std::filesystem;

namespace {

bool has_dot_dot(const fs::path& p) {
  return std::any_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
}

// True when `inner` is `outer` or lies below it, compared by whole components.
bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator of a folder
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

fs::path resolve_links(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : real;
}

FsScope::FsScope(fs::path cache_dir) { add(cache_dir, true); }

void FsScope::add(const fs::path& path, bool recursive) {
  if (path.empty() || !path.is_absolute()) return;
  Entry entry{path.lexically_normal(), resolve_links(path), recursive};
  std::unique_lock lock(mutex_);
  entries_.push_back(std::move(entry));
}

void FsScope::allow_file(const fs::path& path) { add(path, false); }

void FsScope::allow_directory(const fs::path& path) { add(path, true); }

Result<fs::path> FsScope::check(std::string_view text) const {
  const fs::path path(text);
  auto forbidden = [&] { return fail("forbidden path: " + std::string(text)); };
  if (text.empty() || !path.is_absolute() || has_dot_dot(path) || text.find('\0') != std::string_view::npos) {
    return forbidden();
  }
  const fs::path real = resolve_links(path);
  std::shared_lock lock(mutex_);
  for (const Entry& e : entries_) {
    // A picked file must be that very file, also after links; folders admit what lies below.
    const bool ok = e.recursive ? within(real, e.resolved) : real == e.resolved;
    if (ok) return path;
  }
  return forbidden();
}

std::vector<fs::path> FsScope::allowed() const {
  std::shared_lock lock(mutex_);
  std::vector<fs::path> out;
  for (const Entry& e : entries_) out.push_back(e.resolved);
  return out;
}

}  // namespace pagemint::context
