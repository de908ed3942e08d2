#include "context/scoped_fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace pagemint::context::scoped_fs {

namespace fs = std::filesystem;

namespace {

tl::unexpected<ErrorMessage> failure(std::string_view action, std::string_view path, int error) {
  return fail("Failed to " + std::string(action) + " " + std::string(path) + ": " +
              std::generic_category().message(error));
}

tl::unexpected<ErrorMessage> failure(std::string_view action, std::string_view path, const std::error_code& ec) {
  return failure(action, path, ec.value());
}

// Closes a descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Result<void> write_all(int fd, std::span<const std::uint8_t> data, std::string_view action, std::string_view path) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(action, path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::string> read_all(const FsScope& scope, std::string_view path) {
  auto checked = scope.check(path);
  if (!checked) return tl::unexpected(checked.error());
  Fd f{::open(checked->c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return failure("read file", path, errno);
  struct stat st {};
  if (::fstat(f.fd, &st) == 0 && S_ISDIR(st.st_mode)) return failure("read file", path, EISDIR);
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("read file", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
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
  auto text = read_all(scope, path);
  if (!text) return tl::unexpected(text.error());
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

Result<std::string> read_text_file(const FsScope& scope, std::string_view path) {
  auto text = read_all(scope, path);
  if (!text) return tl::unexpected(text.error());
  std::string_view view = *text;
  if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  return to_valid_utf8(view);
}

Result<void> write_file(const FsScope& scope, std::string_view path, std::span<const std::uint8_t> data,
                        WriteOptions options) {
  auto checked = scope.check(path);
  if (!checked) return tl::unexpected(checked.error());
  int flags = O_WRONLY | O_CLOEXEC | (options.append ? O_APPEND : O_TRUNC);
  if (options.create) flags |= O_CREAT;
  Fd f{::open(checked->c_str(), flags, 0666)};
  if (f.fd < 0) return failure("write file", path, errno);
  if (auto w = write_all(f.fd, data, "write file", path); !w) return w;
  const int fd = f.fd;
  f.fd = -1;
  // A full disk can surface only when the file is closed.
  if (::close(fd) != 0) return failure("write file", path, errno);
  return {};
}

Result<std::vector<DirEntry>> read_dir(const FsScope& scope, std::string_view path) {
  auto checked = scope.check(path);
  if (!checked) return tl::unexpected(checked.error());
  std::error_code ec;
  std::vector<DirEntry> out;
  for (auto it = fs::directory_iterator(*checked, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    const auto link = it->symlink_status(e2);
    const auto target = it->status(e2);
    out.push_back({it->path().filename().string(), fs::is_regular_file(target), fs::is_directory(target),
                   fs::is_symlink(link)});
  }
  if (ec) return failure("read folder", path, ec);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Result<void> copy_file(const FsScope& scope, std::string_view from, std::string_view to) {
  auto src = scope.check(from);
  if (!src) return tl::unexpected(src.error());
  auto dst = scope.check(to);
  if (!dst) return tl::unexpected(dst.error());
  std::error_code ec;
  fs::copy_file(*src, *dst, fs::copy_options::overwrite_existing, ec);
  if (ec) return failure("copy file", std::string(from) + " to " + std::string(to), ec);
  return {};
}

Result<void> remove(const FsScope& scope, std::string_view path, bool recursive) {
  auto checked = scope.check(path);
  if (!checked) return tl::unexpected(checked.error());
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(*checked, ec))) return failure("remove", path, ENOENT);
  if (recursive) {
    fs::remove_all(*checked, ec);
  } else {
    fs::remove(*checked, ec);
  }
  if (ec) return failure("remove", path, ec);
  return {};
}

Result<void> rename(const FsScope& scope, std::string_view from, std::string_view to) {
  auto src = scope.check(from);
  if (!src) return tl::unexpected(src.error());
  auto dst = scope.check(to);
  if (!dst) return tl::unexpected(dst.error());
  std::error_code ec;
  fs::rename(*src, *dst, ec);
  if (ec) return failure("rename", std::string(from) + " to " + std::string(to), ec);
  return {};
}

Result<bool> exists(const FsScope& scope, std::string_view path) {
  auto checked = scope.check(path);
  if (!checked) return tl::unexpected(checked.error());
  std::error_code ec;
  const auto st = fs::symlink_status(*checked, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return failure("check", path, ec);
  return fs::exists(st);
}

Result<FileInfo> stat(const FsScope& scope, std::string_view path) {
  auto checked = scope.check(path);
  if (!checked) return tl::unexpected(checked.error());
  struct stat link {}, st {};
  if (::lstat(checked->c_str(), &link) != 0 || ::stat(checked->c_str(), &st) != 0) {
    return failure("read the metadata of", path, errno);
  }
  FileInfo info;
  info.is_file = S_ISREG(st.st_mode);
  info.is_directory = S_ISDIR(st.st_mode);
  info.is_symlink = S_ISLNK(link.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mtime_ms = millis(st.st_mtim);
  info.atime_ms = millis(st.st_atim);
  info.ctime_ms = millis(st.st_ctim);
  info.readonly = (st.st_mode & 0222) == 0;
  info.mode = st.st_mode;
  return info;
}

Result<void> mkdir(const FsScope& scope, std::string_view path, bool recursive) {
  auto checked = scope.check(path);
  if (!checked) return tl::unexpected(checked.error());
  std::error_code ec;
  if (recursive) {
    fs::create_directories(*checked, ec);
  } else if (::mkdir(checked->c_str(), 0777) != 0) {
    return failure("create folder", path, errno);
  }
  if (ec) return failure("create folder", path, ec);
  return {};
}

Result<void> truncate(const FsScope& scope, std::string_view path, std::uint64_t length) {
  auto checked = scope.check(path);
  if (!checked) return tl::unexpected(checked.error());
  if (::truncate(checked->c_str(), static_cast<off_t>(length)) != 0) return failure("truncate", path, errno);
  return {};
}

Handles::~Handles() {
  for (auto& [rid, open] : open_) ::close(open.fd);
}

Result<std::uint32_t> Handles::open(const FsScope& scope, std::string_view path, OpenOptions o) {
  auto checked = scope.check(path);
  if (!checked) return tl::unexpected(checked.error());
  const bool writing = o.write || o.append;
  int flags = O_CLOEXEC | (o.read && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY);
  if (o.append) flags |= O_APPEND;
  if (o.truncate && writing) flags |= O_TRUNC;
  if (o.create_new) {
    flags |= O_CREAT | O_EXCL;
  } else if (o.create) {
    flags |= O_CREAT;
  }
  std::lock_guard lock(mutex_);
  if (open_.size() >= MAX_OPEN) return fail("Failed to open " + std::string(path) + ": too many open files");
  const int fd = ::open(checked->c_str(), flags, 0666);
  if (fd < 0) return failure("open", path, errno);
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
