#include "context/scoped_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "util/log.hpp"
#include "util/memory.hpp"
#include "util/fd_write.hpp"

namespace pagemint::context::scoped_fs {

namespace fs = std::filesystem;

namespace {

// Files at least this large are read into memory that prefers huge pages.
constexpr std::size_t HUGE_PAGE_WORTH = std::size_t{4} << 20;

tl::unexpected<ErrorMessage> failure(std::string_view action, std::string_view path, int error) {
  return fail("Failed to " + std::string(action) + " " + std::string(path) + ": " +
              std::generic_category().message(error));
}


// Closes a descriptor on every way out.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Result<void> write_all(int fd, std::span<const std::uint8_t> data, std::string_view action, std::string_view path) {
  if (const int err = util::write_all(fd, data.data(), data.size()); err != 0) return failure(action, path, err);
  return {};
}

// Why a walk stopped: a link met below the allowed folder (refused as outside the scope), or
// the system's cause.
struct Stop {
  bool forbidden = false;
  int error = 0;
  bool not_regular = false;  // a device, FIFO or socket: never read or written
};

// The folder that holds a path's last component, opened by walking from the allowed folder one
// component at a time without following links, and that component's name ("." for the allowed
// folder itself).
struct Parent {
  Fd dir;
  std::string name;
};

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool is_link_at(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// An open that failed on a link (O_NOFOLLOW gives ELOOP, or ENOTDIR with O_DIRECTORY) is a
// refusal, whatever the link points at.
Stop stop_at(int dir, const std::string& name, int error) {
  if (error == ENXIO) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return Stop{false, 0, true};
  }
  if (error == ELOOP || ((error == ENOTDIR || error == ENOENT || error == EEXIST) && is_link_at(dir, name))) {
    return Stop{true, 0};
  }
  return Stop{false, error};
}

tl::expected<Parent, Stop> walk(const FsScope::Location& at, bool make_folders = false) {
  Parent out;
  out.dir.fd = at.own_root ? open_own_root(at.root) : ::open(at.root.c_str(), DIR_FLAGS);
  if (out.dir.fd < 0) {
    if (errno == ELOOP) return tl::unexpected(Stop{true, 0});
    return tl::unexpected(Stop{false, errno});
  }
  if (at.parts.empty()) {
    out.name.assign(1, '.');  // "." names the allowed folder itself
    return out;
  }
  for (std::size_t i = 0; i + 1 < at.parts.size(); ++i) {
    const std::string& part = at.parts[i];
    int next = ::openat(out.dir.fd, part.c_str(), DIR_FLAGS);
    if (next < 0 && errno == ENOENT && make_folders) {
      if (::mkdirat(out.dir.fd, part.c_str(), 0777) != 0 && errno != EEXIST) return tl::unexpected(Stop{false, errno});
      next = ::openat(out.dir.fd, part.c_str(), DIR_FLAGS);
    }
    if (next < 0) return tl::unexpected(stop_at(out.dir.fd, part, errno));
    ::close(out.dir.fd);
    out.dir.fd = next;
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
std::optional<Stop> unfit(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Stop{false, errno};
  if (S_ISDIR(st.st_mode)) return Stop{false, EISDIR};
  if (!S_ISREG(st.st_mode)) return Stop{false, 0, true};
  if (st.st_nlink > 1) return Stop{true, 0};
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

// Opens the last component without following a link. Non-blocking while opening, so a FIFO
// planted in the folder cannot hold the thread.
int open_leaf(const Parent& p, int flags, mode_t mode = 0) {
  const int fd = ::openat(p.dir.fd, p.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Opens the last component for writing. A new file is made with O_CREAT|O_EXCL, which never
// follows a link, so a link planted or swapped in at any moment is refused, never written
// through. `flags` holds the access mode and O_TRUNC/O_APPEND.
tl::expected<int, Stop> open_for_writing(const Parent& p, int flags, bool create, bool create_new) {
  // O_TRUNC would empty a hard-linked file before it could be looked at: cut after the check.
  const bool cut = (flags & O_TRUNC) != 0;
  flags &= ~O_TRUNC;
  auto checked = [&](int fd) -> tl::expected<int, Stop> {
    if (auto bad = unfit(fd)) {
      ::close(fd);
      return tl::unexpected(*bad);
    }
    if (cut && ::ftruncate(fd, 0) != 0) {
      const int e = errno;
      ::close(fd);
      return tl::unexpected(Stop{false, e});
    }
    return fd;
  };
  if (create_new) {
    const int fd = open_leaf(p, flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return tl::unexpected(stop_at(p.dir.fd, p.name, errno));
    return checked(fd);
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = open_leaf(p, flags);
    if (fd >= 0) return checked(fd);
    if (errno != ENOENT || !create) return tl::unexpected(stop_at(p.dir.fd, p.name, errno));
    fd = open_leaf(p, flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) return checked(fd);
    if (errno != EEXIST) return tl::unexpected(stop_at(p.dir.fd, p.name, errno));
    // Something appeared between the two opens: look at it again.
  }
  return tl::unexpected(Stop{false, EEXIST});
}

// Opens the last component for reading, refused unless it is a regular file with one name.
tl::expected<int, Stop> open_for_reading(const Parent& p, int flags = O_RDONLY) {
  const int fd = open_leaf(p, flags);
  if (fd < 0) return tl::unexpected(stop_at(p.dir.fd, p.name, errno));
  if (auto bad = unfit(fd)) {
    ::close(fd);
    return tl::unexpected(*bad);
  }
  return fd;
}

tl::unexpected<ErrorMessage> too_large(std::string_view path, std::size_t limit) {
  return fail("Failed to read file " + std::string(path) + ": the file is larger than " +
              std::to_string(limit >> 20) + " MiB");
}

// The open file `f`, of the size `st` gave, into `Out` (a string or a byte vector), read straight
// into its storage.
template <typename Out>
Result<Out> read_open(const Fd& f, const struct stat& st, std::string_view path, std::size_t limit) {
  Out out;
  // One more byte than the size seen, so that reaching the end takes no second pass; the size
  // seen at the start is not trusted, as the file may grow (or shrink) while it is read.
  std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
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
    const ssize_t n = ::read(f.fd, out.data() + size, capacity - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("read file", path, errno);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
    if (size > limit) return too_large(path, limit);
  }
  out.resize(size);
  return out;
}

// The file `path` opened for reading with its status, refused when it is larger than `limit`.
Result<std::pair<Fd, struct stat>> open_bounded(const FsScope& scope, std::string_view path, std::size_t limit) {
  auto parent = parent_of(scope, path, "read file");
  if (!parent) return tl::unexpected(parent.error());
  auto opened = open_for_reading(*parent);
  if (!opened) return stopped(opened.error(), "read file", path);
  Fd f{*opened};
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return failure("read file", path, errno);
  if (static_cast<std::uint64_t>(st.st_size) > limit) return too_large(path, limit);
  return std::pair<Fd, struct stat>{std::move(f), st};
}

template <typename Out>
Result<Out> read_all(const FsScope& scope, std::string_view path, std::size_t limit) {
  auto open = open_bounded(scope, path, limit);
  if (!open) return tl::unexpected(open.error());
  return read_open<Out>(open->first, open->second, path, limit);
}

Result<void> close_checked(Fd& f, std::string_view action, std::string_view path) {
  const int fd = f.fd;
  f.fd = -1;
  // A full disk can surface only when the file is closed.
  if (::close(fd) != 0) return failure(action, path, errno);
  return {};
}

// Removes `name` in `dir` and, when it is a folder, everything in it; links are removed, never
// followed. The walk goes down by name and holds the descriptors of only the deepest folders, so
// a tree of any depth is removed under the process's descriptor limit; the first failure ends it.
int remove_tree(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name.c_str(), 0) == 0 ? 0 : errno;

  constexpr std::size_t HELD = 32;
  struct Level {
    std::string name;
    std::vector<std::string> folders;  // subfolders still to empty, found when it was listed
    bool listed = false;
  };
  std::vector<Level> trail;  // from the folder being removed down to the current one
  trail.push_back({name, {}, false});
  std::deque<Fd> held;  // descriptors of the deepest folders of `trail`, in its order

  // Opens the folders of `trail` again from `dir`, keeping the deepest HELD.
  auto reopen = [&]() -> int {
    held.clear();
    Fd prev;
    int base = dir;
    for (std::size_t i = 0; i < trail.size(); ++i) {
      Fd next{::openat(base, trail[i].name.c_str(), DIR_FLAGS)};
      if (next.fd < 0) return errno;
      base = next.fd;
      if (i + HELD >= trail.size()) {
        held.push_back(std::move(next));
      } else {
        prev = std::move(next);  // keeps `base` open until the next step
      }
    }
    return 0;
  };
  if (int e = reopen()) return e;

  while (!trail.empty()) {
    if (held.empty()) {
      if (int e = reopen()) return e;
    }
    const int cur = held.back().fd;
    Level& top = trail.back();
    if (!top.listed) {
      DIR* d = ::fdopendir(::openat(cur, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!d) return errno;
      int error = 0;
      while (dirent* ent = ::readdir(d)) {
        const std::string_view n = ent->d_name;
        if (n == "." || n == "..") continue;
        struct stat entry {};
        if (::fstatat(cur, ent->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;
          error = errno;
          break;
        }
        if (S_ISDIR(entry.st_mode)) {
          top.folders.emplace_back(n);
        } else if (::unlinkat(cur, ent->d_name, 0) != 0 && errno != ENOENT) {
          error = errno;
          break;
        }
      }
      ::closedir(d);
      if (error) return error;
      top.listed = true;
    }
    if (!top.folders.empty()) {
      std::string sub = std::move(top.folders.back());
      top.folders.pop_back();
      Fd next{::openat(cur, sub.c_str(), DIR_FLAGS)};
      if (next.fd < 0) {
        // Swapped for a link or a file since it was listed: that is removed itself.
        if (errno == ENOENT) continue;
        if ((errno == ELOOP || errno == ENOTDIR) && ::unlinkat(cur, sub.c_str(), 0) == 0) continue;
        return errno;
      }
      trail.push_back({std::move(sub), {}, false});
      held.push_back(std::move(next));
      if (held.size() > HELD) held.pop_front();
      continue;
    }
    // Empty now: remove it from its parent.
    const std::string leaf = std::move(top.name);
    trail.pop_back();
    held.pop_back();
    int parent = dir;
    if (!trail.empty()) {
      if (held.empty()) {
        if (int e = reopen()) return e;
      }
      parent = held.back().fd;
    }
    if (::unlinkat(parent, leaf.c_str(), AT_REMOVEDIR) != 0) return errno;
  }
  return 0;
}

std::optional<std::int64_t> millis(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

std::string to_valid_utf8(std::string_view s) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    std::size_t got = 0;
    if (need) {
      while (got < need && i + 1 + got < s.size()) {
        const auto c = static_cast<unsigned char>(s[i + 1 + got]);
        const unsigned char l = got == 0 ? lo : 0x80, h = got == 0 ? hi : 0xBF;
        if (c < l || c > h) break;
        ++got;
      }
    }
    if (need && got == need) {
      out.append(s.substr(i, need + 1));
      i += need + 1;
    } else {
      // The lead byte and the continuation bytes that fitted make one replaced sequence.
      out += REPLACEMENT;
      i += 1 + got;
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
  auto opened = open_for_writing(*parent, O_WRONLY | (options.append ? O_APPEND : O_TRUNC), options.create, false);
  if (!opened) return stopped(opened.error(), "write file", path);
  Fd f{*opened};
  while (const auto piece = next()) {
    if (auto w = write_all(f.fd, *piece, "write file", path); !w) return w;
  }
  return close_checked(f, "write file", path);
}

Result<std::vector<DirEntry>> read_dir(const FsScope& scope, std::string_view path) {
  auto parent = parent_of(scope, path, "read folder");
  if (!parent) return tl::unexpected(parent.error());
  const int fd = open_leaf(*parent, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return stopped(stop_at(parent->dir.fd, parent->name, errno), "read folder", path);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const int e = errno;
    ::close(fd);
    return failure("read folder", path, e);
  }
  std::vector<DirEntry> out;
  while (dirent* ent = ::readdir(d)) {
    const std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    // The page speaks UTF-8 only: such a name could be neither shown nor handed back.
    if (to_valid_utf8(name) != name) {
      log::debug("pagemint::context", "A folder entry whose name is not UTF-8 was left out", {{"folder", std::string(path)}});
      continue;
    }
    struct stat st {};
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    // A link is reported as a link: what it points at may lie outside and is not looked at.
    out.push_back({name, S_ISREG(st.st_mode), S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)});
  }
  ::closedir(d);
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
  Fd in{*source};
  auto opened = open_for_writing(*dst_parent, O_WRONLY | O_TRUNC, true, false);
  if (!opened) return stopped(opened.error(), "copy file", to, shown);
  Fd out{*opened};
  std::vector<std::uint8_t> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("copy file", shown, errno);
    }
    if (n == 0) break;
    if (auto w = write_all(out.fd, {buf.data(), static_cast<std::size_t>(n)}, "copy file", shown); !w) return w;
  }
  return close_checked(out, "copy file", shown);
}

Result<void> remove(const FsScope& scope, std::string_view path, bool recursive) {
  auto parent = parent_of(scope, path, "remove");
  if (!parent) return tl::unexpected(parent.error());
  struct stat st {};
  if (::fstatat(parent->dir.fd, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return failure("remove", path, errno);
  }
  int error = 0;
  if (S_ISDIR(st.st_mode) && recursive) {
    error = remove_tree(parent->dir.fd, parent->name);
  } else if (::unlinkat(parent->dir.fd, parent->name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    error = errno;
  }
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
  if (::renameat(src->dir.fd, src->name.c_str(), dst->dir.fd, dst->name.c_str()) != 0) {
    return failure("rename", shown, errno);
  }
  return {};
}

Result<bool> exists(const FsScope& scope, std::string_view path) {
  auto located = scope.locate(path);
  if (!located) return tl::unexpected(located.error());
  auto parent = walk(*located);
  if (!parent) {
    if (!parent.error().forbidden && (parent.error().error == ENOENT || parent.error().error == ENOTDIR)) return false;
    return stopped(parent.error(), "check", path);
  }
  struct stat st {};
  if (::fstatat(parent->dir.fd, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return failure("check", path, errno);
}

Result<FileInfo> stat(const FsScope& scope, std::string_view path) {
  auto parent = parent_of(scope, path, "read the metadata of");
  if (!parent) return tl::unexpected(parent.error());
  struct stat st {};
  if (::fstatat(parent->dir.fd, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return failure("read the metadata of", path, errno);
  }
  FileInfo info;
  info.is_file = S_ISREG(st.st_mode);
  info.is_directory = S_ISDIR(st.st_mode);
  info.is_symlink = S_ISLNK(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mtime_ms = millis(st.st_mtim);
  info.atime_ms = millis(st.st_atim);
  info.ctime_ms = millis(st.st_ctim);
  info.readonly = (st.st_mode & 0222) == 0;
  info.mode = st.st_mode;
  return info;
}

Result<void> mkdir(const FsScope& scope, std::string_view path, bool recursive) {
  auto parent = parent_of(scope, path, "create folder", recursive);
  if (!parent) return tl::unexpected(parent.error());
  if (::mkdirat(parent->dir.fd, parent->name.c_str(), 0777) == 0) return {};
  const int error = errno;
  if (error == EEXIST && recursive) {
    struct stat st {};
    if (::fstatat(parent->dir.fd, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return {};
    if (S_ISLNK(st.st_mode)) return forbidden(path);
  }
  return failure("create folder", path, error);
}

Result<void> truncate(const FsScope& scope, std::string_view path, std::uint64_t length) {
  auto parent = parent_of(scope, path, "truncate");
  if (!parent) return tl::unexpected(parent.error());
  auto opened = open_for_writing(*parent, O_WRONLY, false, false);
  if (!opened) return stopped(opened.error(), "truncate", path);
  Fd f{*opened};
  if (::ftruncate(f.fd, static_cast<off_t>(length)) != 0) return failure("truncate", path, errno);
  return {};
}

Handles::~Handles() {
  for (auto& [rid, open] : open_) ::close(open.fd);
}

Result<std::uint32_t> Handles::open(const FsScope& scope, std::string_view path, OpenOptions o) {
  auto parent = parent_of(scope, path, "open");
  if (!parent) return tl::unexpected(parent.error());
  const bool writing = o.write || o.append;
  int flags = o.read && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
  if (o.append) flags |= O_APPEND;
  if (o.truncate && writing) flags |= O_TRUNC;
  std::lock_guard lock(mutex_);
  if (open_.size() >= MAX_OPEN) return fail("Failed to open " + std::string(path) + ": too many open files");
  int fd = -1;
  if (o.create || o.create_new) {
    auto opened = open_for_writing(*parent, flags, true, o.create_new);
    if (!opened) return stopped(opened.error(), "open", path);
    fd = *opened;
  } else {
    auto opened = writing ? open_for_writing(*parent, flags, false, false) : open_for_reading(*parent, flags);
    if (!opened) return stopped(opened.error(), "open", path);
    fd = *opened;
  }
  const std::uint32_t rid = next_++;
  open_.emplace(rid, Open{fd, std::string(path)});
  return rid;
}

Result<std::uint32_t> Handles::create(const FsScope& scope, std::string_view path) {
  return open(scope, path, OpenOptions{.read = false, .write = true, .truncate = true, .create = true});
}

Result<std::size_t> Handles::write(std::uint32_t rid, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(rid);
  if (it == open_.end()) return fail("Failed to write: no open file has the id " + std::to_string(rid));
  if (auto w = write_all(it->second.fd, data, "write", it->second.path); !w) return tl::unexpected(w.error());
  return data.size();
}

Result<void> Handles::ftruncate(std::uint32_t rid, std::uint64_t length) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(rid);
  if (it == open_.end()) return fail("Failed to truncate: no open file has the id " + std::to_string(rid));
  if (::ftruncate(it->second.fd, static_cast<off_t>(length)) != 0) return failure("truncate", it->second.path, errno);
  return {};
}

}  // namespace pagemint::context::scoped_fs
