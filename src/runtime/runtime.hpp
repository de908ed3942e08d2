#pragma once
// The asynchronous runtime: a multi-threaded pool of workers for command tasks (standalone
// Asio), a pool for blocking jobs (CPU-heavy or blocking work) and one for serving the page's
// files. The pools are created on first use in the process and live until `shutdown` (or the
// end of the process).
//
// Workers run short tasks that must never block: argument decoding, checks, and waiting for
// jobs. Blocking jobs run on their own threads, so a long PDF composition never holds a worker.
// The blocking pool grows on demand and shrinks when idle: a job never waits for another job,
// however many run at once. Serving the page's files has threads of its own, so a page never
// waits behind jobs.
//
// Two ways to write a command task:
//
//   // 1. Callbacks. `then` runs on a worker when the job has ended.
//   runtime::spawn([args = std::move(args), reply] {
//     runtime::spawn_blocking("generate_qr_code_blocking_job",
//         [args = std::move(args)] { return render(args); },        // on the blocking pool
//         [reply](runtime::Join<Result<Png>> joined) {               // on a worker
//           if (!joined) return reply(fail("QR code generation task failed: " + joined.error().description));
//           ...
//         });
//   });
//
//   // 2. A C++20 coroutine on the workers, awaiting the job without holding a thread.
//   runtime::co_spawn([args = std::move(args), reply]() -> asio::awaitable<void> {
//     runtime::Join<Result<Png>> joined =
//         co_await runtime::spawn_blocking("generate_qr_code_blocking_job", [&] { return render(args); },
//                                          asio::use_awaitable);
//     ...
//   });
//
// A job that throws does not take the process down: its waiter receives a failed `Join` whose
// `JoinError::description` names the task and carries the exception's message, e.g.
//   task generate_pdf_blocking_job (id 7) panicked with message "std::bad_alloc"
// A task spawned with `spawn`/`co_spawn` that throws is caught and logged at ERROR (target
// "pagemint::runtime"); write tasks so that they always answer before they can throw.
//
// Tasks are detached: nothing waits for them and nothing aborts them. When the runtime shuts
// down (just before the process ends), queued tasks are dropped without running; jobs still
// running are not stopped or waited for, and their results are dropped.

#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <tl/expected.hpp>

#include "util/elastic_pool.hpp"

namespace pagemint::runtime {

// Why a job ended without returning a result.
struct JoinError {
  std::string description;
  bool operator==(const JoinError&) const = default;
};

// A job's result as its waiter sees it: the job's value, or the failed join.
template <class T>
using Join = tl::expected<T, JoinError>;

// The worker pool (created on first use): one thread per core, at least 2.
asio::io_context& workers();
asio::any_io_executor worker_executor();
std::size_t worker_count();

// Creates the pools now, with a serving thread ready, instead of on first use: the page's first
// file request then does not wait for threads to be started. Optional; safe to call again.
void start();

// Threads of the blocking pool alive now (it starts empty, grows with the jobs running at once
// and shrinks again after BLOCKING_KEEP_ALIVE without work).
std::size_t blocking_threads();
inline constexpr std::chrono::seconds BLOCKING_KEEP_ALIVE{10};

// True on a worker thread / on a blocking-pool thread.
bool on_worker_thread();
bool on_blocking_thread();

// Stops the pools and returns at once: queued work is dropped unrun; running jobs are neither
// stopped nor waited for. After this the runtime is not recreated: later spawns are dropped.
// Called by `main` when the event loop ends, just before the process exits.
void shutdown();

namespace detail {
util::ElasticPool& blocking_pool();
util::ElasticPool& serving_pool();
std::string describe_failure(std::string_view task_name, std::size_t id, std::exception_ptr failure);
std::size_t next_task_id();
void log_task_failure(std::exception_ptr failure);
bool shut_down();
}  // namespace detail

// Runs `task` (a callable taking nothing) on a worker, detached.
template <class F>
void spawn(F&& task) {
  if (detail::shut_down()) return;
  asio::post(workers(), [task = std::forward<F>(task)]() mutable {
    try {
      task();
    } catch (...) {
      detail::log_task_failure(std::current_exception());
    }
  });
}

// Runs a coroutine task (a callable returning asio::awaitable<void>) on the workers, detached.
template <class F>
void co_spawn(F&& make_task) {
  if (detail::shut_down()) return;
  asio::co_spawn(worker_executor(), std::forward<F>(make_task), [](std::exception_ptr failure) {
    if (failure) detail::log_task_failure(failure);
  });
}

namespace detail {
template <class F, class Token>
auto spawn_on(util::ElasticPool& pool, std::string task_name, F&& job, Token&& token) {
  using R = std::invoke_result_t<std::decay_t<F>&>;
  return asio::async_initiate<Token, void(Join<R>)>(
      [&pool](auto handler, std::string name, std::decay_t<F> fn) {
        auto ex = asio::get_associated_executor(handler, worker_executor());
        auto work = asio::make_work_guard(ex);
        std::size_t id = next_task_id();
        pool.post([handler = std::move(handler), work = std::move(work), name = std::move(name), fn = std::move(fn),
                   id]() mutable {
          Join<R> result = [&]() -> Join<R> {
            try {
              if constexpr (std::is_void_v<R>) {
                fn();
                return {};
              } else {
                return fn();
              }
            } catch (...) {
              return tl::unexpected(JoinError{describe_failure(name, id, std::current_exception())});
            }
          }();
          auto target = work.get_executor();
          work.reset();
          asio::dispatch(target, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
        });
      },
      token, std::move(task_name), std::forward<F>(job));
}
}  // namespace detail

// Runs `job` (a callable taking nothing, returning R, possibly void) on the blocking pool and
// completes `token` with a Join<R>: the value, or a JoinError when the job threw.
// With a plain callable as the token, it runs on a worker (or on the callable's associated
// executor); with asio::use_awaitable, the awaiting coroutine resumes on its own executor.
template <class F, class Token>
auto spawn_blocking(std::string task_name, F&& job, Token&& token) {
  return detail::spawn_on(detail::blocking_pool(), std::move(task_name), std::forward<F>(job),
                          std::forward<Token>(token));
}

// As spawn_blocking, on the threads that serve the page's files: never behind a job.
template <class F, class Token>
auto spawn_serving(std::string task_name, F&& job, Token&& token) {
  return detail::spawn_on(detail::serving_pool(), std::move(task_name), std::forward<F>(job),
                          std::forward<Token>(token));
}

}  // namespace pagemint::runtime
