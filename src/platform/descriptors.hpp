#pragma once
// Descriptors the caller holds (a pipe, a socket, a file in memory): whole buffers written to
// them, and the few kinds the shell hands to the window system, which takes plain descriptors.

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/files.hpp"

namespace pagemint::platform {

// Writes all `size` bytes at `data` to `fd`, going on after interrupted and short writes.
// Returns 0 once everything is written, otherwise the errno of the write that failed (EIO when
// the descriptor took no bytes at all).
int write_all(int fd, const void* data, std::size_t size);

// The same on a socket, sent with MSG_NOSIGNAL: a reader that went away ends the copy with
// EPIPE rather than ending the process.
int send_all(int fd, const void* data, std::size_t size);

// A connected pair of local stream sockets, both ends closed on exec: what is sent to one end is
// read from the other.
OsResult<std::array<int, 2>> socket_pair();

// A file that lives in memory only, named `name` for the system's lists, holding the `size`
// bytes at `data` and read from its start; it is gone once its last descriptor is closed.
// Closed on exec.
OsResult<int> memory_file(std::string_view name, const void* data, std::size_t size);

// Closes a descriptor the caller owns.
void close_descriptor(int fd);

}  // namespace pagemint::platform
