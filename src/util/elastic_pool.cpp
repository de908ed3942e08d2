#include "util/elastic_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/threads.hpp"
#include "util/log.hpp"

namespace pagemint::util {

using namespace std::chrono_literals;

struct ElasticPool::State {
  std::string name;
  std::chrono::milliseconds keep_alive;
  void (*on_thread_start)() = nullptr;

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
  int failing_starts = 0;

  // Starts one more thread; false (and the reason in `error`) when the system refuses one.
  bool start_thread(const std::shared_ptr<State>& self, std::string& error) {
    ++threads;
    try {
      if (failing_starts > 0) {
        --failing_starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      std::thread([self] { State::work(self); }).detach();
      return true;
    } catch (const std::system_error& e) {
      --threads;
      error = e.what();
      return false;
    }
  }

  static void work(const std::shared_ptr<State>& self) {
    platform::name_this_thread(self->name);
    if (self->on_thread_start) self->on_thread_start();
    std::unique_lock lock(self->mutex);
    while (true) {
      if (!self->queue.empty() && !self->stopping) {
        Task task = std::move(self->queue.front());
        self->queue.pop_front();
        lock.unlock();
        task();
        task = Task();  // what the job captured goes before the thread waits again
        lock.lock();
        continue;
      }
      if (self->stopping) break;
      ++self->idle;
      bool woken = self->wake.wait_for(lock, self->keep_alive,
                                       [&] { return !self->queue.empty() || self->stopping; });
      --self->idle;
      if (!woken) break;  // idle for the whole keep-alive time
    }
    --self->threads;
  }
};

ElasticPool::ElasticPool(std::string thread_name, std::chrono::milliseconds keep_alive, void (*on_thread_start)())
    : state_(std::make_shared<State>()) {
  state_->name = std::move(thread_name);
  state_->keep_alive = keep_alive;
  state_->on_thread_start = on_thread_start;
}

ElasticPool::~ElasticPool() { stop(); }

void ElasticPool::post(Task task) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.stopping) {
    lock.unlock();
    return;  // `task` is destroyed here, unrun
  }
  s.queue.push_back(std::move(task));
  // Every queued task has an idle thread of its own, or a new thread is made for it.
  if (s.queue.size() <= s.idle) {
    s.wake.notify_one();
    return;
  }
  std::string error;
  if (s.start_thread(state_, error)) return;
  // A running thread takes the job when it is done with its own.
  if (s.threads > 0) {
    log::warn("pagemint::util", "Could not start a thread; the job waits for a free one",
              {{"pool", s.name}, {"error", error}});
    return;
  }
  // No thread would ever take it: try again after short pauses (the shortage is often brief),
  // then run the queue on this thread rather than leave a job unanswered.
  for (auto pause : {1ms, 10ms, 100ms}) {
    lock.unlock();
    std::this_thread::sleep_for(pause);
    lock.lock();
    if (s.stopping || s.queue.empty() || s.threads > 0) return;
    if (s.start_thread(state_, error)) return;
  }
  log::warn("pagemint::util", "Could not start a thread; the job runs on the thread that posted it",
            {{"pool", s.name}, {"error", error}});
  while (!s.queue.empty() && !s.stopping && s.threads == 0) {
    Task next = std::move(s.queue.front());
    s.queue.pop_front();
    lock.unlock();
    next();
    next = Task();
    lock.lock();
  }
}

void ElasticPool::stop() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->queue);
  }
  state_->wake.notify_all();
}

std::size_t ElasticPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

std::size_t ElasticPool::idle_threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle;
}

}  // namespace pagemint::util

namespace pagemint::util {

void ElasticPool::fail_thread_starts_for_testing(int count) {
  std::lock_guard lock(state_->mutex);
  state_->failing_starts = count;
}

}  // namespace pagemint::util
