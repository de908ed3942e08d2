#pragma once
// Whole buffers to a descriptor the caller already holds (a pipe, a socket).

#include <cstddef>

namespace pagemint::platform {

// Writes all `size` bytes at `data` to `fd`, going on after interrupted and short writes.
// Returns 0 once everything is written, otherwise the errno of the write that failed (EIO when
// the descriptor took no bytes at all).
int write_all(int fd, const void* data, std::size_t size);

// The same on a socket, sent with MSG_NOSIGNAL: a reader that went away ends the copy with
// EPIPE rather than ending the process.
int send_all(int fd, const void* data, std::size_t size);

}  // namespace pagemint::platform
