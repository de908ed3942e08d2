#include "platform/descriptors.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace pagemint::platform {

namespace {

template <typename Put>
int put_all(const void* data, std::size_t size, Put put) {
  auto p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = put(p, size);
    if (n < 0 && errno == EINTR) continue;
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

}  // namespace pagemint::platform
