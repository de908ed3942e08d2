#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "util/fd_write.hpp"

namespace pagemint::util {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

std::vector<std::uint8_t> drain(int fd) {
  std::vector<std::uint8_t> got;
  std::uint8_t buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
  return got;
}

// Several times a pipe's or socket's buffer, so the kernel takes it in short writes.
TEST(FdWrite, AWholeBufferArrivesThroughShortWrites) {
  const auto bytes = pattern(3 << 20);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::vector<std::uint8_t> piped;
  std::thread reader([&] { piped = drain(p[0]); });
  EXPECT_EQ(write_all(p[1], bytes.data(), bytes.size()), 0);
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  EXPECT_EQ(piped, bytes);

  int s[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  std::vector<std::uint8_t> sent;
  std::thread receiver([&] { sent = drain(s[0]); });
  EXPECT_EQ(send_all(s[1], bytes.data(), bytes.size()), 0);
  ::close(s[1]);
  receiver.join();
  ::close(s[0]);
  EXPECT_EQ(sent, bytes);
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
  EXPECT_EQ(send_all(s[1], bytes.data(), bytes.size()), EPIPE);
  ::close(s[1]);

  EXPECT_EQ(write_all(-1, bytes.data(), 0), 0);  // nothing to write touches nothing
}

}  // namespace
}  // namespace pagemint::util
