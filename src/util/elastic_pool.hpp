#pragma once
// A pool of threads made on demand: a job posted while every thread is busy gets a new thread at
// once, so jobs never wait for each other, and a thread that has been idle for the keep-alive
// time ends, so the pool shrinks back when the load is gone. Threads are detached: stopping the
// pool never waits for a running job.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace pagemint::util {

// A move-only callable taking nothing (asio's completion handlers cannot be copied).
class Task {
 public:
  Task() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task>>>
  Task(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}  // NOLINT: implicit by design
  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;

  void operator()() { impl_->run(); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& f) : fn(std::move(f)) {}
    explicit Impl(const F& f) : fn(f) {}
    void run() override { fn(); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

class ElasticPool {
 public:
  // `thread_name` names every thread (at most 15 characters are kept); `on_thread_start` runs
  // first on each new thread (may be null).
  ElasticPool(std::string thread_name, std::chrono::milliseconds keep_alive, void (*on_thread_start)() = nullptr);
  ~ElasticPool();  // stops the pool
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Runs `task` on an idle thread, or on a new one when none is idle. A task that throws is
  // its own business: catch inside it. After stop() the task is destroyed unrun.
  void post(Task task);

  // Refuses further tasks and destroys the queued ones unrun; running tasks finish on their own
  // threads, which end afterwards. Returns at once.
  void stop();

  // Threads alive now, and how many of them wait for work.
  std::size_t threads() const;
  std::size_t idle_threads() const;

  // Makes the next `count` thread starts fail as the system would when out of threads.
  void fail_thread_starts_for_testing(int count);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Jobs posted to a pool that their poster waits for before what they use goes. A job counts as
// ended once it has run, or once the pool drops it unrun (a stopped pool), so a poster must not
// count on its jobs to run: it does what none has taken itself.
class JobGroup {
 public:
  explicit JobGroup(ElasticPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}
  ~JobGroup() { wait(); }
  JobGroup(const JobGroup&) = delete;
  JobGroup& operator=(const JobGroup&) = delete;

  template <class F>
  void post(F job) {
    {
      std::lock_guard lock(state_->mutex);
      ++state_->pending;
    }
    pool_.post(Ticket<F>{state_, std::move(job)});
  }

  // Jobs posted and not yet ended.
  std::size_t pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->pending;
  }

  // Until every job posted has ended.
  void wait() {
    std::unique_lock lock(state_->mutex);
    state_->ended.wait(lock, [&] { return state_->pending == 0; });
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable ended;
    std::size_t pending = 0;
  };
  // The job with its share of the count, given back when it is destroyed, run or not.
  template <class F>
  struct Ticket {
    std::shared_ptr<State> state;
    F job;
    Ticket(std::shared_ptr<State> s, F f) : state(std::move(s)), job(std::move(f)) {}
    Ticket(Ticket&&) noexcept = default;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() {
      if (!state) return;
      std::lock_guard lock(state->mutex);
      --state->pending;
      state->ended.notify_all();
    }
    void operator()() { job(); }
  };

  ElasticPool& pool_;
  std::shared_ptr<State> state_;
};

}  // namespace pagemint::util
