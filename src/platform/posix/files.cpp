/*
 * POSIX back end for handle-based files. Handle keeps an int descriptor in an intptr_t, with -1
 * meaning closed. Each call that takes a folder and a name passes the folder's descriptor to the
 * matching *at system call, with flags that refuse to follow a link at the name. Failures come
 * from errno in the generic category, and stat results go through to_status.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptors.hpp"

namespace pagemint::platform {

namespace {

// O_NOFOLLOW together with O_DIRECTORY makes a link at the last component fail instead of being
// opened; O_CLOEXEC keeps folders out of started programs.
constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::error_code last_error() { return {errno, std::generic_category()}; }
// Maps 0 to an empty error code, matching the descriptor write_all, which answers 0 on success.
std::error_code error_of(int e) { return e ? std::error_code(e, std::generic_category()) : std::error_code(); }

int fd_of(const Handle& h) { return static_cast<int>(h.native()); }

OsResult<Handle> opened(int fd) {
  if (fd < 0) return tl::unexpected(last_error());
  return Handle{fd};
}

std::int64_t millis(const struct timespec& t) {
  // Nanoseconds are truncated, not rounded: tv_sec 2 with tv_nsec 1999999 gives 2001.
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

Status to_status(const struct stat& st) {
  Status s;
  s.kind = S_ISREG(st.st_mode) ? Kind::regular : S_ISDIR(st.st_mode) ? Kind::folder : S_ISLNK(st.st_mode) ? Kind::link : Kind::other;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.names = static_cast<std::uint64_t>(st.st_nlink);
  s.mtime_ms = millis(st.st_mtim);
  s.atime_ms = millis(st.st_atim);
  s.ctime_ms = millis(st.st_ctim);
  s.mode = st.st_mode;
  // Compares against the effective user id, the one that governs access.
  s.owned_by_user = st.st_uid == ::geteuid();
  return s;
}

}  // namespace

Handle& Handle::operator=(Handle&& other) noexcept {
  // Without the self-move check, the handle would close its own descriptor and then keep the
  // closed number.
  if (this != &other) {
    if (is_open()) ::close(fd_of(*this));
    native_ = other.release();
  }
  return *this;
}

Handle::~Handle() {
  if (is_open()) ::close(fd_of(*this));
}

std::error_code Handle::close() {
  // Releasing first leaves the handle closed even when close fails; an already closed handle
  // answers success.
  const int fd = static_cast<int>(release());
  if (fd >= 0 && ::close(fd) != 0) return last_error();
  return {};
}

OsResult<Handle> open_folder(const std::filesystem::path& path) { return opened(::open(path.c_str(), DIR_FLAGS)); }

std::error_code make_folder(const std::filesystem::path& path, bool private_to_user) {
  return ::mkdir(path.c_str(), private_to_user ? 0700 : 0777) == 0 ? std::error_code() : last_error();
}

OsResult<Handle> open_folder_at(const Handle& dir, const std::string& name) {
  return opened(::openat(fd_of(dir), name.c_str(), DIR_FLAGS));
}

std::error_code make_folder_at(const Handle& dir, const std::string& name) {
  // Unlike make_folder there is no private option: mode 0777 is narrowed only by the umask.
  return ::mkdirat(fd_of(dir), name.c_str(), 0777) == 0 ? std::error_code() : last_error();
}

OsResult<Handle> open_at(const Handle& dir, const std::string& name, OpenMode mode) {
  int flags = mode.access == Access::read ? O_RDONLY : mode.access == Access::write ? O_WRONLY : O_RDWR;
  if (mode.append) flags |= O_APPEND;
  if (mode.create_new) flags |= O_CREAT | O_EXCL;
  if (mode.folder) flags |= O_DIRECTORY;
  // O_NONBLOCK during the open makes a write open of a FIFO with no reader fail at once. Mode
  // 0666, narrowed by the umask, applies only when the file is created.
  const int fd = ::openat(fd_of(dir), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  // Clears O_NONBLOCK again so that later reads and writes on the handle block as usual.
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return opened(fd);
}

OsResult<Status> status_at(const Handle& dir, const std::string& name) {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW makes a link report Kind::link rather than its target's status.
  if (::fstatat(fd_of(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return tl::unexpected(last_error());
  return to_status(st);
}

OsResult<Status> status(const Handle& file) {
  struct stat st {};
  if (::fstat(fd_of(file), &st) != 0) return tl::unexpected(last_error());
  return to_status(st);
}

OsResult<std::vector<std::string>> list_folder(const Handle& dir) {
  // fdopendir takes ownership of the descriptor it is given, so "." is opened afresh. closedir
  // then leaves the caller's handle open, and the listing starts at the folder's beginning.
  DIR* d = ::fdopendir(::openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return tl::unexpected(last_error());
  std::vector<std::string> names;
  while (const dirent* ent = ::readdir(d)) {
    const std::string_view n = ent->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

std::error_code remove_at(const Handle& dir, const std::string& name, bool folder) {
  return ::unlinkat(fd_of(dir), name.c_str(), folder ? AT_REMOVEDIR : 0) == 0 ? std::error_code() : last_error();
}

std::error_code rename_at(const Handle& from_dir, const std::string& from, const Handle& to_dir, const std::string& to) {
  return ::renameat(fd_of(from_dir), from.c_str(), fd_of(to_dir), to.c_str()) == 0 ? std::error_code() : last_error();
}

OsResult<Handle> create_new_file(const std::filesystem::path& path) {
  // Mode 0600 keeps the file to the user; O_EXCL with O_NOFOLLOW refuses both an existing file and
  // a link at the name.
  return opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
}

OsResult<Handle> open_file(const std::filesystem::path& path) {
  return opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

OsResult<std::size_t> read_some(const Handle& file, void* data, std::size_t size) {
  // Retries only when interrupted; any other failure is returned, and 0 means end of file.
  for (;;) {
    const ssize_t n = ::read(fd_of(file), data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return tl::unexpected(last_error());
  }
}

std::error_code write_all(const Handle& file, const void* data, std::size_t size) {
  // Converts the errno-style result of the descriptor version into an error code.
  return error_of(write_all(fd_of(file), data, size));
}

std::error_code resize(const Handle& file, std::uint64_t length) {
  return ::ftruncate(fd_of(file), static_cast<off_t>(length)) == 0 ? std::error_code() : last_error();
}

// access checks against the real user id, not the effective one.
bool is_executable(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace pagemint::platform
