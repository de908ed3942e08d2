#pragma once
// Files and folders by handle. Every call that takes a folder handle and a name acts on that
// name inside that folder and never follows a link at it, so a caller that walks a path one
// component at a time from a folder it opened cannot be led elsewhere by a link planted on the
// way. Failures are the system's causes as portable error codes (std::errc values compare equal).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

namespace pagemint::platform {

template <class T>
using OsResult = tl::expected<T, std::error_code>;

// An open file or folder, closed when dropped.
class Handle {
 public:
  using Native = std::intptr_t;
  Handle() = default;
  explicit Handle(Native native) : native_(native) {}
  Handle(Handle&& other) noexcept : native_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle();

  bool is_open() const { return native_ != INVALID; }
  Native native() const { return native_; }
  Native release() {
    const Native n = native_;
    native_ = INVALID;
    return n;
  }
  // Closes now, answering a failure the system reports only at closing (a full disk).
  std::error_code close();

 private:
  static constexpr Native INVALID = -1;
  Native native_ = INVALID;
};

enum class Kind { regular, folder, link, other };

struct Status {
  Kind kind = Kind::other;
  std::uint64_t size = 0;        // bytes
  std::uint64_t names = 1;       // hard links to the file, itself included
  std::int64_t mtime_ms = 0;     // milliseconds since 1970 UTC
  std::int64_t atime_ms = 0;
  std::int64_t ctime_ms = 0;
  std::uint32_t mode = 0;        // permission bits and file type, as the system gives them
  bool owned_by_user = false;    // belongs to the user the process runs as
};

enum class Access { read, write, read_write };

struct OpenMode {
  Access access = Access::read;
  bool append = false;      // every write goes to the end
  bool create_new = false;  // made here; fails with file_exists when the name is taken, by a link too
  bool folder = false;      // must be a folder (for listing)
};

// The folder at `path`; a link at its last component is not followed (too_many_symbolic_link_levels
// or not_a_directory), while the components above it are resolved as the system does.
OsResult<Handle> open_folder(const std::filesystem::path& path);
// Makes the folder `path`, readable by the user only when `private_to_user`.
std::error_code make_folder(const std::filesystem::path& path, bool private_to_user);

OsResult<Handle> open_folder_at(const Handle& dir, const std::string& name);
std::error_code make_folder_at(const Handle& dir, const std::string& name);
// Opens without blocking on the file's kind: a FIFO with no reader answers
// no_such_device_or_address instead of holding the thread.
OsResult<Handle> open_at(const Handle& dir, const std::string& name, OpenMode mode);
OsResult<Status> status_at(const Handle& dir, const std::string& name);
OsResult<Status> status(const Handle& file);
// The names in the folder, "." and ".." left out.
OsResult<std::vector<std::string>> list_folder(const Handle& dir);
// Removes a file or link (`folder` false) or an empty folder.
std::error_code remove_at(const Handle& dir, const std::string& name, bool folder);
std::error_code rename_at(const Handle& from_dir, const std::string& from, const Handle& to_dir, const std::string& to);

// A new file at `path`, readable by the user only; never through a link, never an existing file.
OsResult<Handle> create_new_file(const std::filesystem::path& path);
// An existing file at `path` for reading; a link at its last component is not followed.
OsResult<Handle> open_file(const std::filesystem::path& path);
// Whether the user may run the file at `path` (links on the way followed).
bool is_executable(const std::filesystem::path& path);

// Up to `size` bytes at the file's position; 0 at its end.
OsResult<std::size_t> read_some(const Handle& file, void* data, std::size_t size);
std::error_code write_all(const Handle& file, const void* data, std::size_t size);
// Cuts or extends the file to `length` bytes.
std::error_code resize(const Handle& file, std::uint64_t length);

}  // namespace pagemint::platform
