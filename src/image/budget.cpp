// One account of the memory that decoding holds across the process.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "image/image.hpp"

namespace pagemint::image {

namespace {

// The process-wide tally shared by reserve_decode_memory and DecodeLease::release; all fields are
// changed under mutex, and freed is signalled when bytes come back or the budget changes.
struct Account {
  std::mutex mutex;
  std::condition_variable freed;
  std::uint64_t total = DECODE_BUDGET_BYTES;
  std::chrono::milliseconds wait = DECODE_BUDGET_WAIT;
  std::uint64_t in_use = 0;
  // Threads that hold a lease: what they reserve again is already counted, and waiting for
  // themselves would never end.
  std::set<std::thread::id> holders;
};

Account& account() {
  static Account a;
  return a;
}


}  // namespace

// The moved-from lease is left not held, so its destructor gives nothing back.
DecodeLease::DecodeLease(DecodeLease&& other) noexcept
    : bytes_(std::exchange(other.bytes_, 0)), owner_(other.owner_), held_(std::exchange(other.held_, false)) {}

DecodeLease& DecodeLease::operator=(DecodeLease&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::exchange(other.bytes_, 0);
    owner_ = other.owner_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

DecodeLease::~DecodeLease() { release(); }

// Clearing held_ first makes a second call, or the destructor after an explicit release, do
// nothing.
void DecodeLease::release() {
  if (!held_) return;
  held_ = false;
  Account& a = account();
  {
    std::lock_guard lock(a.mutex);
    a.in_use -= bytes_;
    a.holders.erase(owner_);
  }
  a.freed.notify_all();
  bytes_ = 0;
}

Result<DecodeLease> reserve_decode_memory(std::uint64_t bytes) {
  if (bytes == 0) return DecodeLease{};
  Account& a = account();
  std::unique_lock lock(a.mutex);
  const auto self = std::this_thread::get_id();
  // A thread already holding a lease gets an empty one: its bytes count as already reserved, and
  // it never waits on itself.
  if (a.holders.contains(self)) return DecodeLease{};
  // A need beyond the whole budget runs once nothing else is decoding.
  const std::uint64_t need = std::min(bytes, a.total);
  // Example: with a 512 MiB total, a request of 800 MiB needs 512 MiB and fits only once in_use is
  // 0.
  if (!a.freed.wait_for(lock, a.wait, [&] { return a.in_use + need <= a.total; })) {
    return fail(fmt::format(
        "Not enough memory to decode the image now: pictures being decoded hold the {} MiB set aside for decoding; "
        "try again when they are done",
        a.total / (1024 * 1024)));
  }
  a.in_use += need;
  a.holders.insert(self);
  DecodeLease lease;
  lease.bytes_ = need;
  lease.owner_ = self;
  lease.held_ = true;
  return lease;
}

std::uint64_t decode_memory_in_use() {
  std::lock_guard lock(account().mutex);
  return account().in_use;
}

void set_decode_budget(std::uint64_t total_bytes, std::chrono::milliseconds wait) {
  Account& a = account();
  {
    std::lock_guard lock(a.mutex);
    // At least 1, so min never turns a nonzero request into a need of 0.
    a.total = std::max<std::uint64_t>(total_bytes, 1);
    a.wait = wait;
  }
  a.freed.notify_all();
}

}  // namespace pagemint::image
