// Large embedded files handed over while they expand: every byte arrives in order, a damaged or
// mis-sized stream is told apart, a reader that leaves early stops the writer quietly, and one
// range of the file can be asked for.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "shell/asset_stream.hpp"

namespace pagemint::shell {
namespace {

std::string brotli(const std::string& raw) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(1, 22, BROTLI_MODE_GENERIC, raw.size(), reinterpret_cast<const uint8_t*>(raw.data()),
                                    &size, reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Bytes that do not compress to nothing, larger than the socket's buffer.
std::string sample(std::size_t size) {
  std::string raw(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : raw) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>('a' + x % 7);
  }
  return raw;
}

// Writes `packed` through a socket pair and reads at most `limit` bytes on the other side
// (then closes it); returns the writer's verdict and what was read.
std::pair<bool, std::string> through_socket(const std::string& packed, std::size_t raw_size, std::size_t limit,
                                            std::optional<ByteRange> part = std::nullopt) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  std::string got;
  std::thread reader([&] {
    char buf[8192];
    while (got.size() < limit) {
      const ssize_t n = read(ends[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    close(ends[0]);
  });
  const bool ok = write_expansion(packed, raw_size, ends[1], part);
  close(ends[1]);
  reader.join();
  return {ok, got};
}

TEST(AssetStream, DeliversEveryByteInOrder) {
  const std::string raw = sample(3 * STREAMED_ASSET_MIN / 2);
  const auto [ok, got] = through_socket(brotli(raw), raw.size(), SIZE_MAX);
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, raw);
}

TEST(AssetStream, RefusesDamagedOrMisSizedStreams) {
  const std::string raw = sample(300000);
  const std::string packed = brotli(raw);
  struct Case { const char* name; std::string packed; std::size_t raw_size; };
  const Case cases[] = {
      {"truncated", packed.substr(0, packed.size() / 2), raw.size()},
      {"longer_than_recorded", packed, raw.size() - 1},
      {"shorter_than_recorded", packed, raw.size() + 1},
      {"not_brotli", std::string(1000, '\xff'), raw.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [ok, got] = through_socket(c.packed, c.raw_size, SIZE_MAX);
    EXPECT_FALSE(ok);
    EXPECT_LE(got.size(), raw.size());
    EXPECT_EQ(got, raw.substr(0, got.size()));
  }
}

TEST(AssetStream, AReaderThatLeavesEarlyStopsTheWriterWithoutASignal) {
  const std::string raw = sample(2 * STREAMED_ASSET_MIN);
  // Without MSG_NOSIGNAL the write after the reader closed would end the test with SIGPIPE.
  const auto [ok, got] = through_socket(brotli(raw), raw.size(), 10000);
  EXPECT_FALSE(ok);
  EXPECT_EQ(got, raw.substr(0, got.size()));
}

TEST(AssetStream, WritesOnlyTheAskedPart) {
  const std::string raw = sample(3 * STREAMED_ASSET_MIN / 2);
  const std::string packed = brotli(raw);
  const std::size_t n = raw.size();
  const ByteRange parts[] = {{0, 0}, {0, 99999}, {65535, 65536}, {n / 2, n - 1}, {n - 1, n - 1}, {0, n - 1}};
  for (const ByteRange& part : parts) {
    SCOPED_TRACE(std::to_string(part.first) + "-" + std::to_string(part.last));
    const auto [ok, got] = through_socket(packed, n, SIZE_MAX, part);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, raw.substr(part.first, part.last - part.first + 1));
  }
  // A damaged stream is still told apart when the part reaches into the damage.
  const auto [ok, got] = through_socket(packed.substr(0, packed.size() / 2), n, SIZE_MAX, ByteRange{n / 2, n - 1});
  EXPECT_FALSE(ok);
}

TEST(AssetStream, ReadsOneRangeOfARangeHeader) {
  struct Case { const char* header; std::optional<ByteRange> range; bool unsatisfiable; };
  const Case cases[] = {
      {"bytes=0-1023", ByteRange{0, 1023}, false},
      {"bytes=1000-", ByteRange{1000, 9999}, false},
      {"bytes=9000-20000", ByteRange{9000, 9999}, false},  // cut to the end
      {"bytes=-500", ByteRange{9500, 9999}, false},
      {"bytes=-20000", ByteRange{0, 9999}, false},
      {"bytes=10000-", std::nullopt, true},
      {"bytes=-0", std::nullopt, true},
      // Ignored, so the whole file is the answer.
      {"", std::nullopt, false},
      {"bytes=5-2", std::nullopt, false},
      {"bytes=0-1,5-9", std::nullopt, false},
      {"items=0-10", std::nullopt, false},
      {"bytes=a-10", std::nullopt, false},
      {"bytes= 1-10", std::nullopt, false},
      {"bytes=+1-10", std::nullopt, false},
      {"bytes=-", std::nullopt, false},
      {"bytes=99999999999999999999-", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const RangeAsk ask = parse_range(c.header, 10000);
    EXPECT_EQ(ask.range, c.range);
    EXPECT_EQ(ask.unsatisfiable, c.unsatisfiable);
  }
}

}  // namespace
}  // namespace pagemint::shell
