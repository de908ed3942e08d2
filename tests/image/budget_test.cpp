// The process-wide decoding budget: decodings take turns when it is spent, and give up with a
// clear text when it stays spent.

#include <gtest/gtest.h>

#include <thread>

#include "image/fixtures.hpp"
#include "image/image.hpp"

namespace pagemint::image {
namespace {

using namespace testing_fixtures;

struct SmallBudget {
  SmallBudget(std::uint64_t bytes, std::chrono::milliseconds wait) { set_decode_budget(bytes, wait); }
  ~SmallBudget() { set_decode_budget(DECODE_BUDGET_BYTES, DECODE_BUDGET_WAIT); }
};

TEST(DecodeBudget, ADecodingWaitsForRoomAndGivesUpWithAClearText) {
  SmallBudget budget(1024 * 1024, std::chrono::milliseconds(50));
  const Bytes png = *encode_png(pattern(300, 300, 4));  // 360 kB decoded
  std::optional<DecodeLease> other;
  std::thread([&] { other = std::move(*reserve_decode_memory(900 * 1024)); }).join();
  EXPECT_EQ(decode_memory_in_use(), 900u * 1024);
  auto refused = decode_image(png);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Not enough memory to decode the image now: pictures being decoded hold the 1 MiB set aside for decoding; "
            "try again when they are done");
  other.reset();
  EXPECT_EQ(decode_memory_in_use(), 0u);
  EXPECT_TRUE(decode_image(png));
  EXPECT_EQ(decode_memory_in_use(), 0u);
}

TEST(DecodeBudget, AWaitingDecodingGoesOnOnceTheOtherIsDone) {
  SmallBudget budget(1024 * 1024, std::chrono::minutes(5));
  const Bytes png = *encode_png(pattern(300, 300, 4));
  auto held = reserve_decode_memory(1024 * 1024);  // all of it
  ASSERT_TRUE(held);
  // On this thread the lease covers a nested decoding; on another one it waits.
  EXPECT_TRUE(decode_image(png));
  std::optional<Result<Image>> waited;
  std::thread waiter([&] { waited = decode_image(png); });
  *held = DecodeLease{};
  waiter.join();
  ASSERT_TRUE(waited && *waited);
  EXPECT_EQ((*waited)->width, 300u);
}

TEST(DecodeBudget, ANeedLargerThanTheWholeBudgetRunsAlone) {
  SmallBudget budget(1024, std::chrono::milliseconds(50));
  auto lease = reserve_decode_memory(1024 * 1024);
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->bytes(), 1024u);
}

// What a decoding for a target reserves: a PNG reduced while it is read holds a row and the
// reduced picture, anything else what its whole decoding holds.
TEST(DecodeBudget, APngReducedForItsTargetNeedsOnlyARowAndTheResult) {
  const Bytes png = *encode_png(pattern(2000, 1000, 3));
  const Bytes jpeg = write_jpeg(pattern(2000, 1000, 3));
  struct Case {
    const char* name;
    const Bytes& bytes;
    std::uint32_t width, height;
    std::uint64_t need;
  };
  const Case cases[] = {
      {"png_reduced_by_five", png, 100, 50, 2000 * 8 + 401 * 201 * 4},
      {"png_too_close_to_reduce", png, 400, 200, 2000 * 1000 * 3},
      {"png_without_target", png, 0, 0, 2000 * 1000 * 3},
      {"jpeg_as_its_whole_decoding", jpeg, 100, 50, estimate_decode_bytes(jpeg)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(estimate_decode_bytes_for_target(c.bytes, c.width, c.height), c.need);
  }
  EXPECT_EQ(estimate_decode_bytes(png), 2000u * 1000 * 3);
}

}  // namespace
}  // namespace pagemint::image
