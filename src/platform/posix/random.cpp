/*
 * Fills a caller's buffer from the kernel's getrandom source, calling it repeatedly until every
 * byte is written.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace pagemint::platform {

bool random_bytes(void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t r = ::getrandom(p + got, size - got, 0);
    if (r < 0) {
      // Interrupted by a signal; retry from the same offset.
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace pagemint::platform
