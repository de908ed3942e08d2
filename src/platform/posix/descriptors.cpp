/*
 * POSIX versions of the descriptor helpers. write_all and send_all share one loop that retries
 * interrupted calls and short writes, and differ only in the system call they make. socket_pair
 * and memory_file create close-on-exec descriptors; memory_file fills its file through write_all
 * and rewinds it.
 */
#include "platform/descriptors.hpp"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace pagemint::platform {

namespace {

template <typename Put>
int put_all(const void* data, std::size_t size, Put put) {
  auto p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = put(p, size);
    if (n < 0 && errno == EINTR) continue;
    // A call that took no bytes is reported as EIO, so the loop cannot spin forever on a
    // descriptor that accepts nothing.
    if (n <= 0) return n < 0 ? errno : EIO;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int write_all(int fd, const void* data, std::size_t size) {
  return put_all(data, size, [fd](const std::uint8_t* p, std::size_t n) { return ::write(fd, p, n); });
}

int send_all(int fd, const void* data, std::size_t size) {
  return put_all(data, size, [fd](const std::uint8_t* p, std::size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); });
}

OsResult<std::array<int, 2>> socket_pair() {
  std::array<int, 2> ends{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0)
    return tl::unexpected(std::error_code(errno, std::generic_category()));
  return ends;
}

OsResult<int> memory_file(std::string_view name, const void* data, std::size_t size) {
  const int fd = ::memfd_create(std::string(name).c_str(), MFD_CLOEXEC);
  if (fd < 0) return tl::unexpected(std::error_code(errno, std::generic_category()));
  int e = write_all(fd, data, size);
  // Rewinds the file so that a reader of the descriptor starts at its first byte rather than at
  // the end just written.
  if (e == 0 && ::lseek(fd, 0, SEEK_SET) != 0) e = errno ? errno : EIO;
  if (e != 0) {
    ::close(fd);
    return tl::unexpected(std::error_code(e, std::generic_category()));
  }
  return fd;
}

void close_descriptor(int fd) { ::close(fd); }

}  // namespace pagemint::platform
