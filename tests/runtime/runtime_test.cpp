/*
 * Checks the runtime from the test thread: `spawn` runs a task on a worker, `spawn_blocking` runs
 * a job on the blocking pool and hands its `Join` to a continuation on a worker, and `co_spawn`
 * coroutines await jobs through `asio::use_awaitable`. A `Join` holds either the job's value or an
 * error whose description names the task, its numeric id and what was thrown. Each test hands a
 * promise to the task and reads the answer on the test thread through `wait`. Tasks capture locals
 * by reference, which holds only because each test waits for the answer before those locals go out
 * of scope.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace pagemint::runtime {
namespace {

using namespace std::chrono_literals;

// Records a test failure if the answer is not ready within ten seconds, but `get` then still
// blocks until the answer arrives.
template <class T>
T wait(std::future<T>& f) {
  EXPECT_EQ(f.wait_for(10s), std::future_status::ready);
  return f.get();
}

// The test thread belongs to neither pool, so both checks must be false here and true only inside
// tasks and jobs.
TEST(Runtime, HasWorkersAndABlockingPool) {
  EXPECT_GE(worker_count(), 2u);
  EXPECT_FALSE(on_worker_thread());
  EXPECT_FALSE(on_blocking_thread());
}

TEST(Runtime, SpawnRunsOnAWorker) {
  std::promise<bool> where;
  auto f = where.get_future();
  spawn([&where] { where.set_value(on_worker_thread()); });
  EXPECT_TRUE(wait(f));
}

TEST(Runtime, SpawnTakesMoveOnlyTasks) {
  std::promise<int> got;
  auto f = got.get_future();
  auto owned = std::make_unique<int>(42);
  // The lambda owns a `unique_ptr`, so it can only be moved; this compiles only if `spawn` accepts
  // move-only callables.
  spawn([owned = std::move(owned), &got] { got.set_value(*owned); });
  EXPECT_EQ(wait(f), 42);
}

TEST(Runtime, BlockingJobRunsOnTheBlockingPoolAndAnswersOnAWorker) {
  std::promise<std::pair<bool, bool>> where;
  auto f = where.get_future();
  spawn([&where] {
    // Called from inside a worker task; the pair records where the job ran and where its
    // continuation ran.
    spawn_blocking(
        "where_job", [] { return on_blocking_thread(); },
        [&where](Join<bool> joined) { where.set_value({joined.value(), on_worker_thread()}); });
  });
  auto [job_on_blocking, then_on_worker] = wait(f);
  EXPECT_TRUE(job_on_blocking);
  EXPECT_TRUE(then_on_worker);
}

TEST(Runtime, AThrowingJobIsAFailedJoinWithADescription) {
  std::promise<Join<int>> got;
  auto f = got.get_future();
  // The description has the form `task <name> (id <digits>) panicked with message "<what()>"`,
  // with the name taken from the first argument.
  spawn_blocking(
      "generate_pdf_blocking_job", []() -> int { throw std::runtime_error("boom"); },
      [&got](Join<int> joined) { got.set_value(std::move(joined)); });
  auto joined = wait(f);
  ASSERT_FALSE(joined);
  EXPECT_TRUE(std::regex_match(joined.error().description,
                               std::regex(R"(task generate_pdf_blocking_job \(id \d+\) panicked with message "boom")")))
      << joined.error().description;
}

TEST(Runtime, AThrownNonExceptionIsNamedByItsType) {
  std::promise<Join<void>> got;
  auto f = got.get_future();
  // A thrown value that is not a `std::exception` has no `what()`, so the message names its type
  // instead, here `int`.
  spawn_blocking("odd_job", [] { throw 7; }, [&got](Join<void> joined) { got.set_value(std::move(joined)); });
  auto joined = wait(f);
  ASSERT_FALSE(joined);
  EXPECT_NE(joined.error().description.find("panicked with message \"an exception of type int\""), std::string::npos)
      << joined.error().description;
}

TEST(Runtime, VoidJobsJoin) {
  std::promise<bool> got;
  auto f = got.get_future();
  std::atomic<bool> ran{false};
  // For a void job the `Join` carries no value; converting it to `bool` tells success from
  // failure.
  spawn_blocking("void_job", [&ran] { ran = true; }, [&got](Join<void> joined) { got.set_value(bool(joined)); });
  EXPECT_TRUE(wait(f));
  EXPECT_TRUE(ran);
}

TEST(Runtime, CoroutineTasksAwaitJobsWithoutHoldingAWorker) {
  std::promise<std::string> got;
  auto f = got.get_future();
  // Each `co_await` suspends the coroutine until the job's `Join` arrives rather than blocking
  // inside a worker. After it resumes, `on_worker_thread` checks that the coroutine continues on a
  // worker.
  co_spawn([&got]() -> asio::awaitable<void> {
    Join<std::string> a = co_await spawn_blocking("first", [] { return std::string("a"); }, asio::use_awaitable);
    bool back_on_worker = on_worker_thread();
    Join<std::string> b = co_await spawn_blocking(
        "second", []() -> std::string { throw std::logic_error("no"); }, asio::use_awaitable);
    // With the first job succeeding and the second throwing, the string becomes `a+worker|task
    // second (id N) panicked with message "no"`.
    got.set_value(*a + (back_on_worker ? "+worker" : "-worker") + (b ? "" : "|" + b.error().description));
  });
  std::string v = wait(f);
  EXPECT_TRUE(v.starts_with("a+worker|task second (id ")) << v;
  EXPECT_TRUE(v.ends_with("panicked with message \"no\"")) << v;
}

TEST(Runtime, BlockingJobsNeverWaitForEachOtherNorStopTheWorkers) {
  // More jobs that wait than a fixed pool of twice the cores would hold: every one of them
  // starts, and the workers still run tasks meanwhile.
  const std::size_t n = 2 * std::max(1u, std::thread::hardware_concurrency()) + 6;
  // The promise keeps every job waiting until after the worker check; each job holds its own copy
  // of the shared future.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The latch opens only when all n jobs are running at once. For example, with 8 cores n is 22,
  // so at least 22 blocking threads must exist at that moment.
  std::latch started(static_cast<std::ptrdiff_t>(n));
  std::atomic<std::size_t> joined{0};
  for (std::size_t i = 0; i < n; ++i) {
    spawn_blocking(
        "waiting_job",
        [&started, released] {
          started.count_down();
          released.wait();
        },
        [&joined](Join<void>) { ++joined; });
  }
  started.wait();
  EXPECT_GE(blocking_threads(), n);
  std::promise<bool> ran;
  auto f = ran.get_future();
  // Runs while every blocking thread is still held, so an answer proves the workers are not
  // starved by waiting jobs.
  spawn([&ran] { ran.set_value(on_worker_thread()); });
  EXPECT_TRUE(wait(f));
  release.set_value();
  // Polls up to 200 × 10 ms = 2 s for the continuations to count in.
  for (int i = 0; i < 200 && joined.load() < n; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(joined.load(), n);
}

// 2000 tasks, each starting a blocking job whose continuation counts one answer.
TEST(Runtime, ManyTasksAllAnswerOnce) {
  constexpr int kTasks = 2000;
  // Shared, not on the stack: the last answer may still be inside set_value when the test ends.
  struct State {
    std::atomic<int> answers{0};
    std::promise<void> all;
  };
  auto state = std::make_shared<State>();
  auto f = state->all.get_future();
  for (int i = 0; i < kTasks; ++i) {
    spawn([state, i] {
      spawn_blocking("tiny", [i] { return i; }, [state](Join<int> j) {
        // `fetch_add` returns the previous count, so only the answer that makes the count reach
        // exactly 2000 sets the promise. A failed `Join` is not counted, so any failure leaves the
        // promise unset.
        if (j && state->answers.fetch_add(1) + 1 == kTasks) state->all.set_value();
      });
    });
  }
  // `ASSERT` stops the test here on timeout; the shared state stays alive for any answers still
  // running.
  ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(state->answers.load(), kTasks);
}

// Checks that an exception escaping a spawned task is logged with its message in the `error` field
// and that the runtime keeps running tasks afterwards.
TEST(Runtime, AThrowingTaskIsLoggedNotFatal) {
  auto cap = log::capture_for_testing("error");
  std::promise<void> after;
  auto f = after.get_future();
  spawn([] { throw std::runtime_error("task broke"); });
  // Workers are unordered; wait until the failure has been logged.
  for (int i = 0; i < 500 && cap.events().empty(); ++i) std::this_thread::sleep_for(2ms);
  // Filters the captured events to error-level events from the `pagemint::runtime` target; exactly
  // one must match.
  auto events = cap.events(log::Level::error, "pagemint::runtime");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("error"), "task broke");
  // A task spawned after the failure still runs, so the worker that caught the exception kept
  // working.
  spawn([&after] { after.set_value(); });
  EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace pagemint::runtime
