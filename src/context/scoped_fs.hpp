#pragma once
// File operations on behalf of the front end. Every path argument passes the file-system scope
// first ("forbidden path: <path>" otherwise); other failures read "Failed to <action> <path>:
// <cause>", the cause as the system words it ("No such file or directory").
//
// Below the allowed folder no link is ever followed: each operation walks the path from a
// handle of that folder, one component at a time and none followed when it is a link
// (platform/files.hpp; openat with O_NOFOLLOW on POSIX), creates files exclusively and renames
// relative to the walked folders, so a link met at any component, planted before the call or
// swapped in during it, answers "forbidden path: <path>" and nothing outside changes.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/fs_scope.hpp"
#include "platform/files.hpp"
#include "util/result.hpp"

namespace pagemint::context::scoped_fs {

struct DirEntry {
  std::string name;
  bool is_file = false;
  bool is_directory = false;
  bool is_symlink = false;
};

struct FileInfo {
  bool is_file = false;
  bool is_directory = false;
  bool is_symlink = false;  // the path itself is a link (described itself, never followed)
  std::uint64_t size = 0;   // bytes
  std::optional<std::int64_t> mtime_ms, atime_ms, ctime_ms;  // milliseconds since 1970 UTC
  bool readonly = false;
  std::uint32_t mode = 0;   // permission bits and file type, as stat gives them
};

struct WriteOptions {
  bool append = false;  // add to the end instead of replacing the contents
  bool create = true;   // create the file when it does not exist
};

// Only a regular file with a single name is read or written: a device, FIFO or socket answers
// "Failed to <action> <path>: not a regular file", a second name (a hard link, which may have been
// planted from outside) "forbidden path: <path>".

// Reads are bounded: a file that is, or grows while it is read, larger than this is refused.
inline constexpr std::size_t MAX_READ_BYTES = std::size_t{512} << 20;
inline constexpr std::size_t MAX_READ_TEXT_BYTES = std::size_t{256} << 20;

Result<std::vector<std::uint8_t>> read_file(const FsScope& scope, std::string_view path);
// The file's text as UTF-8: a leading byte-order mark is dropped and invalid sequences become
// U+FFFD, as a browser decodes text.
Result<std::string> read_text_file(const FsScope& scope, std::string_view path);
Result<void> write_file(const FsScope& scope, std::string_view path, std::span<const std::uint8_t> data,
                        WriteOptions options = {});
// The same for data that comes a piece at a time, so writing can start before all of it is made:
// `next` gives the next piece (read before `next` is called again), none after the last.
Result<void> write_file(const FsScope& scope, std::string_view path,
                        const std::function<std::optional<std::span<const std::uint8_t>>()>& next,
                        WriteOptions options = {});
// The entries of a folder, sorted by name. Links are reported as links, not followed; a name
// that is not UTF-8 is left out (with a debug line): the page could neither show nor pass it.
Result<std::vector<DirEntry>> read_dir(const FsScope& scope, std::string_view path);
// Copies a file, replacing the target.
Result<void> copy_file(const FsScope& scope, std::string_view from, std::string_view to);
// Removes a file or an empty folder; with `recursive`, a folder and everything in it.
Result<void> remove(const FsScope& scope, std::string_view path, bool recursive);
Result<void> rename(const FsScope& scope, std::string_view from, std::string_view to);
Result<bool> exists(const FsScope& scope, std::string_view path);
Result<FileInfo> stat(const FsScope& scope, std::string_view path);
Result<void> mkdir(const FsScope& scope, std::string_view path, bool recursive);
// Cuts or extends a file to `length` bytes.
Result<void> truncate(const FsScope& scope, std::string_view path, std::uint64_t length);

struct OpenOptions {
  bool read = false;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool create_new = false;  // fail when the file exists
};

// Open files the page refers to by number. The page has no way to close them, so their number
// is capped; they close when the table goes.
class Handles {
 public:
  static constexpr std::size_t MAX_OPEN = 64;
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles();

  Result<std::uint32_t> open(const FsScope& scope, std::string_view path, OpenOptions options);
  // Creates (or empties) a file for writing.
  Result<std::uint32_t> create(const FsScope& scope, std::string_view path);
  // Writes all of `data` at the file's position; answers the count written.
  Result<std::size_t> write(std::uint32_t rid, std::span<const std::uint8_t> data);
  Result<void> ftruncate(std::uint32_t rid, std::uint64_t length);

 private:
  struct Open {
    platform::Handle file;
    std::string path;
  };
  std::mutex mutex_;
  std::map<std::uint32_t, Open> open_;
  std::uint32_t next_ = 1;
};

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace pagemint::context::scoped_fs
