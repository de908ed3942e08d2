#pragma once
// A mutex that remembers when a holder left by an exception, so later users can warn that the
// data behind it may be half-updated. The mark is never cleared.

#include <atomic>
#include <mutex>
#include <string_view>

#include "util/log.hpp"

namespace pagemint {

class PoisonLock {
 public:
  // Runs `fn` under the lock. When an earlier holder threw, first writes `poisoned_warning`
  // at WARN under `target`. An exception from `fn` marks the lock and propagates.
  template <class Fn>
  decltype(auto) with(std::string_view target, std::string_view poisoned_warning, Fn&& fn) {
    std::lock_guard guard(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) log::warn(target, poisoned_warning);
    try {
      return fn();
    } catch (...) {
      poisoned_.store(true, std::memory_order_relaxed);
      throw;
    }
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace pagemint
