#include "context/scoped_fs.hpp"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/files.hpp"
#include "util/log.hpp"
#include "util/memory.hpp"
#include "util/utf8.hpp"

namespace pagemint::context::scoped_fs {

namespace fs = std::filesystem;
using platform::Handle;
using platform::Kind;
using platform::OpenMode;
using platform::Status;
using std::errc;

namespace {

// Files at least this large are read into memory that prefers huge pages.
constexpr std::size_t HUGE_PAGE_WORTH = std::size_t{4} << 20;

tl::unexpected<ErrorMessage> failure(std::string_view action, std::string_view path, std::error_code error) {
  return fail("Failed to " + std::string(action) + " " + std::string(path) + ": " + error.message());
}

Result<void> write_all(const Handle& f, std::span<const std::uint8_t> data, std::string_view action,
                       std::string_view path) {
  if (const auto err = platform::write_all(f, data.data(), data.size())) return failure(action, path, err);
  return {};
}

// Why a walk stopped: a link met below the allowed folder (refused as outside the scope), or
// the system's cause.
struct Stop {
  bool forbidden = false;
  std::error_code error;
  bool not_regular = false;  // a device, FIFO or socket: never read or written
};

// The folder that holds a path's last component, opened by walking from the allowed folder one
// component at a time without following links, and that component's name ("." for the allowed
// folder itself).
struct Parent {
  Handle dir;
  std::string name;
};

bool is_link_at(const Handle& dir, const std::string& name) {
  auto st = platform::status_at(dir, name);
  return st && st->kind == Kind::link;
}

// An open that failed on a link (a no-follow open gives ELOOP, or ENOTDIR for a folder) is a
// refusal, whatever the link points at.
Stop stop_at(const Handle& dir, const std::string& name, std::error_code error) {
  if (error == errc::no_such_device_or_address) {
    auto st = platform::status_at(dir, name);
    if (st && st->kind != Kind::regular) return Stop{false, {}, true};
  }
  if (error == errc::too_many_symbolic_link_levels ||
      ((error == errc::not_a_directory || error == errc::no_such_file_or_directory || error == errc::file_exists) &&
       is_link_at(dir, name))) {
    return Stop{true, {}};
  }
  return Stop{false, error};
}

tl::expected<Parent, Stop> walk(const FsScope::Location& at, bool make_folders = false) {
  Parent out;
  auto root = at.own_root ? open_own_root(at.root) : platform::open_folder(at.root);
  if (!root) {
    if (root.error() == errc::too_many_symbolic_link_levels) return tl::unexpected(Stop{true, {}});
    return tl::unexpected(Stop{false, root.error()});
  }
  out.dir = std::move(*root);
  if (at.parts.empty()) {
    out.name.assign(1, '.');  // "." names the allowed folder itself
    return out;
  }
  for (std::size_t i = 0; i + 1 < at.parts.size(); ++i) {
    const std::string& part = at.parts[i];
    auto next = platform::open_folder_at(out.dir, part);
    if (!next && next.error() == errc::no_such_file_or_directory && make_folders) {
      if (auto made = platform::make_folder_at(out.dir, part); made && made != errc::file_exists) {
        return tl::unexpected(Stop{false, made});
      }
      next = platform::open_folder_at(out.dir, part);
    }
    if (!next) return tl::unexpected(stop_at(out.dir, part, next.error()));
    out.dir = std::move(*next);
  }
  out.name = at.parts.back();
  return out;
}

tl::unexpected<ErrorMessage> forbidden(std::string_view path) { return fail("forbidden path: " + std::string(path)); }

tl::unexpected<ErrorMessage> stopped(const Stop& stop, std::string_view action, std::string_view path,
                                     std::string_view shown = {}) {
  if (stop.forbidden) return forbidden(path);
  if (stop.not_regular) {
    return fail("Failed to " + std::string(action) + " " + std::string(shown.empty() ? path : shown) +
                ": not a regular file");
  }
  return failure(action, shown.empty() ? path : shown, stop.error);
}

// What an opened file must be before a byte of it is read or written: a regular file with one
// name. A second name may be a hard link planted from outside the scope, which no walk can see;
// a device or FIFO would never end or never answer. A folder keeps the system's own cause.
std::optional<Stop> unfit(const Handle& f) {
  auto st = platform::status(f);
  if (!st) return Stop{false, st.error()};
  if (st->kind == Kind::folder) return Stop{false, std::make_error_code(errc::is_a_directory)};
  if (st->kind != Kind::regular) return Stop{false, {}, true};
  if (st->names > 1) return Stop{true, {}};
  return std::nullopt;
}

// Locates and walks in one step; the failure is the answer's sentence.
Result<Parent> parent_of(const FsScope& scope, std::string_view path, std::string_view action,
                         bool make_folders = false, std::string_view shown = {}) {
  auto located = scope.locate(path);
  if (!located) return tl::unexpected(located.error());
  auto parent = walk(*located, make_folders);
  if (!parent) return stopped(parent.error(), action, path, shown);
  return std::move(*parent);
}

// Opens the last component without following a link (and without waiting on a FIFO planted in
// the folder).
platform::OsResult<Handle> open_leaf(const Parent& p, OpenMode mode) { return platform::open_at(p.dir, p.name, mode); }

// Opens the last component for writing. A new file is made exclusively, which never follows a
// link, so a link planted or swapped in at any moment is refused, never written through. `cut`
// empties the file once it has passed the checks.
tl::expected<Handle, Stop> open_for_writing(const Parent& p, OpenMode mode, bool cut, bool create, bool create_new) {
  // Cutting while opening would empty a hard-linked file before it could be looked at.
  auto checked = [&](Handle f) -> tl::expected<Handle, Stop> {
    if (auto bad = unfit(f)) return tl::unexpected(*bad);
    if (cut) {
      if (auto err = platform::resize(f, 0)) return tl::unexpected(Stop{false, err});
    }
    return f;
  };
  OpenMode fresh = mode;
  fresh.create_new = true;
  if (create_new) {
    auto f = open_leaf(p, fresh);
    if (!f) return tl::unexpected(stop_at(p.dir, p.name, f.error()));
    return checked(std::move(*f));
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto f = open_leaf(p, mode);
    if (f) return checked(std::move(*f));
    if (f.error() != errc::no_such_file_or_directory || !create) return tl::unexpected(stop_at(p.dir, p.name, f.error()));
    f = open_leaf(p, fresh);
    if (f) return checked(std::move(*f));
    if (f.error() != errc::file_exists) return tl::unexpected(stop_at(p.dir, p.name, f.error()));
    // Something appeared between the two opens: look at it again.
  }
  return tl::unexpected(Stop{false, std::make_error_code(errc::file_exists)});
}

// Opens the last component for reading, refused unless it is a regular file with one name.
tl::expected<Handle, Stop> open_for_reading(const Parent& p) {
  auto f = open_leaf(p, OpenMode{});
  if (!f) return tl::unexpected(stop_at(p.dir, p.name, f.error()));
  if (auto bad = unfit(*f)) return tl::unexpected(*bad);
  return std::move(*f);
}

tl::unexpected<ErrorMessage> too_large(std::string_view path, std::size_t limit) {
  return fail("Failed to read file " + std::string(path) + ": the file is larger than " +
              std::to_string(limit >> 20) + " MiB");
}

// The open file `f`, of the size `st` gave, into `Out` (a string or a byte vector), read straight
// into its storage.
template <typename Out>
Result<Out> read_open(const Handle& f, const Status& st, std::string_view path, std::size_t limit) {
  Out out;
  // One more byte than the size seen, so that reaching the end takes no second pass; the size
  // seen at the start is not trusted, as the file may grow (or shrink) while it is read.
  std::size_t capacity = static_cast<std::size_t>(st.size) + 1;
  out.reserve(capacity);
  // Fresh memory of a large file faults in page by page otherwise, which costs as much as the
  // read itself on some machines.
  if (out.capacity() >= HUGE_PAGE_WORTH) memory::prefer_huge_pages(out.data(), out.capacity());
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      if (capacity > limit) return too_large(path, limit);
      capacity = std::min(limit + 1, capacity + std::max<std::size_t>(capacity / 2, 1 << 16));
    }
    out.resize(capacity);
    const auto n = platform::read_some(f, out.data() + size, capacity - size);
    if (!n) return failure("read file", path, n.error());
    if (*n == 0) break;
    size += *n;
    if (size > limit) return too_large(path, limit);
  }
  out.resize(size);
  return out;
}

// The file `path` opened for reading with its status, refused when it is larger than `limit`.
Result<std::pair<Handle, Status>> open_bounded(const FsScope& scope, std::string_view path, std::size_t limit) {
  auto parent = parent_of(scope, path, "read file");
  if (!parent) return tl::unexpected(parent.error());
  auto opened = open_for_reading(*parent);
  if (!opened) return stopped(opened.error(), "read file", path);
  auto st = platform::status(*opened);
  if (!st) return failure("read file", path, st.error());
  if (st->size > limit) return too_large(path, limit);
  return std::pair<Handle, Status>{std::move(*opened), *st};
}

template <typename Out>
Result<Out> read_all(const FsScope& scope, std::string_view path, std::size_t limit) {
  auto open = open_bounded(scope, path, limit);
  if (!open) return tl::unexpected(open.error());
  return read_open<Out>(open->first, open->second, path, limit);
}

Result<void> close_checked(Handle& f, std::string_view action, std::string_view path) {
  // A full disk can surface only when the file is closed.
  if (auto err = f.close()) return failure(action, path, err);
  return {};
}

// Removes `name` in `dir` and, when it is a folder, everything in it; links are removed, never
// followed. The walk goes down by name and holds the descriptors of only the deepest folders, so
// a tree of any depth is removed under the process's descriptor limit; the first failure ends it.
std::error_code remove_tree(const Handle& dir, const std::string& name) {
  auto st = platform::status_at(dir, name);
  if (!st) return st.error();
  if (st->kind != Kind::folder) return platform::remove_at(dir, name, false);

  constexpr std::size_t HELD = 32;
  struct Level {
    std::string name;
    std::vector<std::string> folders;  // subfolders still to empty, found when it was listed
    bool listed = false;
  };
  std::vector<Level> trail;  // from the folder being removed down to the current one
  trail.push_back({name, {}, false});
  std::deque<Handle> held;  // handles of the deepest folders of `trail`, in its order

  // Opens the folders of `trail` again from `dir`, keeping the deepest HELD.
  auto reopen = [&]() -> std::error_code {
    held.clear();
    Handle prev;
    const Handle* base = &dir;
    for (std::size_t i = 0; i < trail.size(); ++i) {
      auto next = platform::open_folder_at(*base, trail[i].name);
      if (!next) return next.error();
      if (i + HELD >= trail.size()) {
        held.push_back(std::move(*next));
        base = &held.back();
      } else {
        prev = std::move(*next);  // keeps `base` open until the next step
        base = &prev;
      }
    }
    return {};
  };
  if (auto e = reopen()) return e;

  while (!trail.empty()) {
    if (held.empty()) {
      if (auto e = reopen()) return e;
    }
    const Handle& cur = held.back();
    Level& top = trail.back();
    if (!top.listed) {
      auto names = platform::list_folder(cur);
      if (!names) return names.error();
      for (const std::string& n : *names) {
        auto entry = platform::status_at(cur, n);
        if (!entry) {
          if (entry.error() == errc::no_such_file_or_directory) continue;
          return entry.error();
        }
        if (entry->kind == Kind::folder) {
          top.folders.push_back(n);
        } else if (auto e = platform::remove_at(cur, n, false); e && e != errc::no_such_file_or_directory) {
          return e;
        }
      }
      top.listed = true;
    }
    if (!top.folders.empty()) {
      std::string sub = std::move(top.folders.back());
      top.folders.pop_back();
      auto next = platform::open_folder_at(cur, sub);
      if (!next) {
        // Swapped for a link or a file since it was listed: that is removed itself.
        const std::error_code e = next.error();
        if (e == errc::no_such_file_or_directory) continue;
        if (e == errc::too_many_symbolic_link_levels || e == errc::not_a_directory) {
          if (auto removed = platform::remove_at(cur, sub, false)) return removed;
          continue;
        }
        return e;
      }
      trail.push_back({std::move(sub), {}, false});
      held.push_back(std::move(*next));
      if (held.size() > HELD) held.pop_front();
      continue;
    }
    // Empty now: remove it from its parent.
    const std::string leaf = std::move(top.name);
    trail.pop_back();
    held.pop_back();
    const Handle* parent = &dir;
    if (!trail.empty()) {
      if (held.empty()) {
        if (auto e = reopen()) return e;
      }
      parent = &held.back();
    }
    if (auto e = platform::remove_at(*parent, leaf, true)) return e;
  }
  return {};
}

}  // namespace

std::string to_valid_utf8(std::string_view s) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  if (util::valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t begun = 0;
    if (const std::size_t n = util::utf8_sequence_at(s, i, &begun)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += REPLACEMENT;
      i += begun;
    }
  }
  return out;
}

Result<std::vector<std::uint8_t>> read_file(const FsScope& scope, std::string_view path) {
  return read_all<std::vector<std::uint8_t>>(scope, path, MAX_READ_BYTES);
}

Result<std::string> read_text_file(const FsScope& scope, std::string_view path) {
  auto text = read_all<std::string>(scope, path, MAX_READ_TEXT_BYTES);
  if (!text) return tl::unexpected(text.error());
  std::string_view view = *text;
  if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  return to_valid_utf8(view);
}

Result<void> write_file(const FsScope& scope, std::string_view path, std::span<const std::uint8_t> data,
                        WriteOptions options) {
  bool given = false;
  return write_file(
      scope, path,
      [&]() -> std::optional<std::span<const std::uint8_t>> {
        if (std::exchange(given, true)) return std::nullopt;
        return data;
      },
      options);
}

Result<void> write_file(const FsScope& scope, std::string_view path,
                        const std::function<std::optional<std::span<const std::uint8_t>>()>& next, WriteOptions options) {
  auto parent = parent_of(scope, path, "write file");
  if (!parent) return tl::unexpected(parent.error());
  auto opened = open_for_writing(*parent, OpenMode{.access = platform::Access::write, .append = options.append},
                                 !options.append, options.create, false);
  if (!opened) return stopped(opened.error(), "write file", path);
  while (const auto piece = next()) {
    if (auto w = write_all(*opened, *piece, "write file", path); !w) return w;
  }
  return close_checked(*opened, "write file", path);
}

Result<std::vector<DirEntry>> read_dir(const FsScope& scope, std::string_view path) {
  auto parent = parent_of(scope, path, "read folder");
  if (!parent) return tl::unexpected(parent.error());
  auto dir = open_leaf(*parent, OpenMode{.folder = true});
  if (!dir) return stopped(stop_at(parent->dir, parent->name, dir.error()), "read folder", path);
  auto names = platform::list_folder(*dir);
  if (!names) return failure("read folder", path, names.error());
  std::vector<DirEntry> out;
  for (const std::string& name : *names) {
    // The page speaks UTF-8 only: such a name could be neither shown nor handed back.
    if (!util::valid_utf8(name)) {
      log::debug("pagemint::context", "A folder entry whose name is not UTF-8 was left out", {{"folder", std::string(path)}});
      continue;
    }
    auto st = platform::status_at(*dir, name);
    if (!st) continue;  // gone meanwhile
    // A link is reported as a link: what it points at may lie outside and is not looked at.
    out.push_back({name, st->kind == Kind::regular, st->kind == Kind::folder, st->kind == Kind::link});
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Result<void> copy_file(const FsScope& scope, std::string_view from, std::string_view to) {
  const std::string shown = std::string(from) + " to " + std::string(to);
  auto src_parent = parent_of(scope, from, "copy file", false, shown);
  if (!src_parent) return tl::unexpected(src_parent.error());
  auto dst_parent = parent_of(scope, to, "copy file", false, shown);
  if (!dst_parent) return tl::unexpected(dst_parent.error());
  auto source = open_for_reading(*src_parent);
  if (!source) return stopped(source.error(), "copy file", from, shown);
  auto out = open_for_writing(*dst_parent, OpenMode{.access = platform::Access::write}, true, true, false);
  if (!out) return stopped(out.error(), "copy file", to, shown);
  std::vector<std::uint8_t> buf(1 << 20);
  for (;;) {
    const auto n = platform::read_some(*source, buf.data(), buf.size());
    if (!n) return failure("copy file", shown, n.error());
    if (*n == 0) break;
    if (auto w = write_all(*out, {buf.data(), *n}, "copy file", shown); !w) return w;
  }
  return close_checked(*out, "copy file", shown);
}

Result<void> remove(const FsScope& scope, std::string_view path, bool recursive) {
  auto parent = parent_of(scope, path, "remove");
  if (!parent) return tl::unexpected(parent.error());
  auto st = platform::status_at(parent->dir, parent->name);
  if (!st) return failure("remove", path, st.error());
  const bool folder = st->kind == Kind::folder;
  const std::error_code error = folder && recursive ? remove_tree(parent->dir, parent->name)
                                                    : platform::remove_at(parent->dir, parent->name, folder);
  if (error) return failure("remove", path, error);
  return {};
}

Result<void> rename(const FsScope& scope, std::string_view from, std::string_view to) {
  const std::string shown = std::string(from) + " to " + std::string(to);
  auto src = parent_of(scope, from, "rename", false, shown);
  if (!src) return tl::unexpected(src.error());
  auto dst = parent_of(scope, to, "rename", false, shown);
  if (!dst) return tl::unexpected(dst.error());
  // Both ends relative to the folders just walked: a link is moved as a link, never followed.
  if (auto err = platform::rename_at(src->dir, src->name, dst->dir, dst->name)) return failure("rename", shown, err);
  return {};
}

Result<bool> exists(const FsScope& scope, std::string_view path) {
  auto located = scope.locate(path);
  if (!located) return tl::unexpected(located.error());
  auto parent = walk(*located);
  if (!parent) {
    const std::error_code e = parent.error().error;
    if (!parent.error().forbidden && (e == errc::no_such_file_or_directory || e == errc::not_a_directory)) return false;
    return stopped(parent.error(), "check", path);
  }
  auto st = platform::status_at(parent->dir, parent->name);
  if (st) return true;
  if (st.error() == errc::no_such_file_or_directory) return false;
  return failure("check", path, st.error());
}

Result<FileInfo> stat(const FsScope& scope, std::string_view path) {
  auto parent = parent_of(scope, path, "read the metadata of");
  if (!parent) return tl::unexpected(parent.error());
  auto st = platform::status_at(parent->dir, parent->name);
  if (!st) return failure("read the metadata of", path, st.error());
  FileInfo info;
  info.is_file = st->kind == Kind::regular;
  info.is_directory = st->kind == Kind::folder;
  info.is_symlink = st->kind == Kind::link;
  info.size = st->size;
  info.mtime_ms = st->mtime_ms;
  info.atime_ms = st->atime_ms;
  info.ctime_ms = st->ctime_ms;
  info.readonly = (st->mode & 0222) == 0;
  info.mode = st->mode;
  return info;
}

Result<void> mkdir(const FsScope& scope, std::string_view path, bool recursive) {
  auto parent = parent_of(scope, path, "create folder", recursive);
  if (!parent) return tl::unexpected(parent.error());
  const std::error_code error = platform::make_folder_at(parent->dir, parent->name);
  if (!error) return {};
  if (error == errc::file_exists && recursive) {
    auto st = platform::status_at(parent->dir, parent->name);
    if (st && st->kind == Kind::folder) return {};
    if (st && st->kind == Kind::link) return forbidden(path);
  }
  return failure("create folder", path, error);
}

Result<void> truncate(const FsScope& scope, std::string_view path, std::uint64_t length) {
  auto parent = parent_of(scope, path, "truncate");
  if (!parent) return tl::unexpected(parent.error());
  auto opened = open_for_writing(*parent, OpenMode{.access = platform::Access::write}, false, false, false);
  if (!opened) return stopped(opened.error(), "truncate", path);
  if (auto err = platform::resize(*opened, length)) return failure("truncate", path, err);
  return {};
}

Handles::~Handles() = default;

Result<std::uint32_t> Handles::open(const FsScope& scope, std::string_view path, OpenOptions o) {
  auto parent = parent_of(scope, path, "open");
  if (!parent) return tl::unexpected(parent.error());
  const bool writing = o.write || o.append;
  const OpenMode mode{
      .access = o.read && writing ? platform::Access::read_write : writing ? platform::Access::write : platform::Access::read,
      .append = o.append};
  const bool cut = o.truncate && writing;
  std::lock_guard lock(mutex_);
  if (open_.size() >= MAX_OPEN) return fail("Failed to open " + std::string(path) + ": too many open files");
  auto opened = o.create || o.create_new ? open_for_writing(*parent, mode, cut, true, o.create_new)
                : writing                ? open_for_writing(*parent, mode, cut, false, false)
                                         : open_for_reading(*parent);
  if (!opened) return stopped(opened.error(), "open", path);
  const std::uint32_t rid = next_++;
  open_.emplace(rid, Open{std::move(*opened), std::string(path)});
  return rid;
}

Result<std::uint32_t> Handles::create(const FsScope& scope, std::string_view path) {
  return open(scope, path, OpenOptions{.read = false, .write = true, .truncate = true, .create = true});
}

Result<std::size_t> Handles::write(std::uint32_t rid, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(rid);
  if (it == open_.end()) return fail("Failed to write: no open file has the id " + std::to_string(rid));
  if (auto w = write_all(it->second.file, data, "write", it->second.path); !w) return tl::unexpected(w.error());
  return data.size();
}

Result<void> Handles::ftruncate(std::uint32_t rid, std::uint64_t length) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(rid);
  if (it == open_.end()) return fail("Failed to truncate: no open file has the id " + std::to_string(rid));
  if (auto err = platform::resize(it->second.file, length)) return failure("truncate", it->second.path, err);
  return {};
}

}  // namespace pagemint::context::scoped_fs
