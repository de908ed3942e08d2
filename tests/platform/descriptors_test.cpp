/*
 * Runs write_all and send_all against real pipes and UNIX socket pairs. A 3 MiB transfer must
 * arrive whole through the kernel's short writes while a second thread drains the other end.
 * Failures must come back as the errno value, with 0 for success.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/descriptors.hpp"

namespace pagemint::platform {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The i / 251 term shifts the sequence every 251 bytes, so it does not repeat every 256 bytes as
  // i * 7 alone would, and a misplaced block shows.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

std::vector<std::uint8_t> drain(int fd) {
  std::vector<std::uint8_t> got;
  std::uint8_t buf[4096];
  // Reads until end of file or an error, so it returns only after the writing end is closed.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
  return got;
}

int make_pipe(int ends[2]) { return ::pipe(ends); }
int make_socket_pair(int ends[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends); }

// Several times a pipe's or socket's buffer, so the kernel takes it in short writes.
TEST(FdWrite, AWholeBufferArrivesThroughShortWrites) {
  struct Case {
    const char* what;
    int (*make)(int ends[2]);
    int (*put)(int fd, const void* data, std::size_t size);
  };
  const Case cases[] = {{"write to a pipe", make_pipe, write_all}, {"send on a socket", make_socket_pair, send_all}};
  const auto bytes = pattern(3 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int ends[2];
    ASSERT_EQ(c.make(ends), 0);
    std::vector<std::uint8_t> got;
    // The reader needs its own thread because the writer blocks once the pipe's buffer is full.
    std::thread reader([&] { got = drain(ends[0]); });
    EXPECT_EQ(c.put(ends[1], bytes.data(), bytes.size()), 0);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(got, bytes);
  }
}

TEST(FdWrite, FailuresGiveTheCause) {
  const auto bytes = pattern(64);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_EQ(write_all(p[0], bytes.data(), bytes.size()), EBADF);  // the reading end
  ::close(p[0]);
  ::close(p[1]);

  // A reader that went away: the sender learns it and lives on.
  int s[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  ::close(s[0]);
  // The call must return EPIPE and the test must keep running, so SIGPIPE must not end the
  // process.
  EXPECT_EQ(send_all(s[1], bytes.data(), bytes.size()), EPIPE);
  ::close(s[1]);

  EXPECT_EQ(write_all(-1, bytes.data(), 0), 0);  // nothing to write touches nothing
}

}  // namespace
}  // namespace pagemint::platform
