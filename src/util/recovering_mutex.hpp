#pragma once
// A mutex that remembers when a holder left it by an exception, so later users can tell (and
// warn) that the data behind it may be half-changed, and then go on with it as it is. Once
// marked it stays so.

#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>

#include "util/log.hpp"

namespace pagemint {

class RecoveringMutex {
 public:
  // Holds the lock for its lifetime; leaving its scope by an exception marks the mutex.
  class Guard {
   public:
    explicit Guard(RecoveringMutex& owner)
        : owner_(owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()),
          was_poisoned_(owner.poisoned_.load(std::memory_order_relaxed)) {}
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_entry_) owner_.poisoned_.store(true, std::memory_order_relaxed);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // True when an earlier holder failed while holding the lock.
    bool was_poisoned() const { return was_poisoned_; }

   private:
    RecoveringMutex& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
    bool was_poisoned_;
  };

  Guard lock() { return Guard(*this); }

  // Runs `fn` under the lock. When an earlier holder failed, first writes `poisoned_warning` at
  // WARN under `target`. An exception from `fn` marks the mutex and propagates.
  template <class Fn>
  decltype(auto) with(std::string_view target, std::string_view poisoned_warning, Fn&& fn) {
    Guard guard(*this);
    if (guard.was_poisoned()) log::warn(target, poisoned_warning);
    return fn();
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace pagemint
