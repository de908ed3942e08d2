/*
 * Builds one process-wide runtime on first use, through rt(): a fixed worker pool of io_context
 * threads plus the blocking and serving elastic pools. A thread-local tag set as each thread
 * starts lets any code ask which pool it is on. shutdown raises a flag that the spawn functions
 * check, then stops every pool once. Failures caught in tasks are turned into one-line messages by
 * rethrowing them and matching their type.
 */
#include "runtime/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <typeinfo>

#include <cxxabi.h>
#include <fmt/format.h>

#include "platform/threads.hpp"
#include "util/log.hpp"

namespace pagemint::runtime {

namespace {

constexpr std::string_view kTarget = "pagemint::runtime";

// Stays 0 on every thread these pools did not start, such as the main thread and serving threads.
thread_local int t_pool = 0;  // 1 on workers, 2 on blocking threads

// hardware_concurrency may report 0 when unknown, so the count is clamped to at least 1.
std::size_t cores() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

// Each pool is an io_context run by threads of our own, so every thread is named and marked
// before it takes its first handler.
struct Pool {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> keep_alive{context.get_executor()};
  std::vector<std::thread> threads;

  // The threads capture `this`, so a Pool must stay at its address; each thread sets its tag and
  // name before run() can hand it a handler.
  Pool(std::size_t n, int kind, const char* name) : context(static_cast<int>(n)) {
    threads.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      threads.emplace_back([this, kind, name] {
        t_pool = kind;
        platform::name_this_thread(name);
        context.run();
      });
    }
  }

  // Dropping the guard lets run() end once work is out; stop() makes it end now, so queued
  // handlers never run.
  void stop() {
    keep_alive.reset();
    context.stop();
  }
};

void mark_blocking_thread() { t_pool = 2; }

struct Runtime {
  // Never fewer than 2: on a machine reporting 1 core, 2 workers are still made.
  std::size_t n_workers = std::max<std::size_t>(2, cores());
  Pool workers{n_workers, 1, "pm-worker"};
  // Only the blocking pool is given the setter of tag 2, so serving threads keep tag 0 and answer
  // false to both checks.
  util::ElasticPool blocking{"pm-blocking", BLOCKING_KEEP_ALIVE, mark_blocking_thread};
  util::ElasticPool serving{"pm-serving", BLOCKING_KEEP_ALIVE};

  // call_once makes repeated shutdown calls stop the pools a single time.
  void stop() {
    std::call_once(stopped, [this] {
      workers.stop();
      blocking.stop();
      serving.stop();
    });
  }

  std::once_flag stopped;
};

std::atomic<bool> g_shut_down{false};
std::atomic<std::size_t> g_next_id{1};

// Never destroyed: jobs may still be running when the process ends, and their completions
// must find the worker context alive.
std::atomic<Runtime*> g_runtime{nullptr};

// The static initialiser runs once even under concurrent first calls; publishing the pointer lets
// shutdown see whether a runtime exists without creating one.
Runtime& rt() {
  static Runtime* r = [] {
    auto* made = new Runtime();
    g_runtime.store(made);
    return made;
  }();
  return *r;
}

std::string demangle(const char* name) {
  int status = 0;
  // The demangled name is malloc'd, hence std::free; on any failure the mangled name is returned
  // unchanged.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// Rethrowing is the only way to inspect the stored exception: what() for std::exception, the text
// itself for thrown strings, otherwise the demangled type name.
std::string failure_message(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    return t ? "an exception of type " + demangle(t->name()) : std::string("an unknown exception");
  }
}

}  // namespace

asio::io_context& workers() { return rt().workers.context; }
asio::any_io_executor worker_executor() { return rt().workers.context.get_executor(); }
std::size_t worker_count() { return rt().n_workers; }
std::size_t blocking_threads() { return rt().blocking.threads(); }
bool on_worker_thread() { return t_pool == 1; }
bool on_blocking_thread() { return t_pool == 2; }

void start() {
  static std::once_flag once;
  // The trivial serving job forces rt() to build all pools and the serving pool to start a thread;
  // the once_flag makes later calls no-ops.
  std::call_once(once, [] { spawn_serving("start_serving", [] { return true; }, [](Join<bool>) {}); });
}

void shutdown() {
  g_shut_down.store(true);
  // A runtime never used is not made just to be stopped.
  if (Runtime* r = g_runtime.load()) r->stop();
}

namespace detail {

util::ElasticPool& blocking_pool() { return rt().blocking; }
util::ElasticPool& serving_pool() { return rt().serving; }

// With task_name "render" and id 7 this gives: task render (id 7) panicked with message "...".
std::string describe_failure(std::string_view task_name, std::size_t id, std::exception_ptr failure) {
  return fmt::format("task {} (id {}) panicked with message \"{}\"", task_name, id, failure_message(failure));
}

// Relaxed order suffices since ids only need to be unique, starting from 1.
std::size_t next_task_id() { return g_next_id.fetch_add(1, std::memory_order_relaxed); }

void log_task_failure(std::exception_ptr failure) {
  log::error(kTarget, "A detached task failed", {{"error", failure_message(failure)}});
}

bool shut_down() { return g_shut_down.load(); }

}  // namespace detail

}  // namespace pagemint::runtime
