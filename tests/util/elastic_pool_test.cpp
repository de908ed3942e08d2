/*
 * Tests a thread pool that starts a thread whenever no idle one can take a posted job, lets
 * threads exit after the idle time given as its second argument, and drops jobs posted after stop.
 * Most tests hold jobs on a shared future that the test releases, so the thread count can be read
 * while the jobs are blocked. Threads start and leave on their own schedule, so results are polled
 * with eventually. fail_thread_starts_for_testing makes the next given number of thread starts
 * fail, which shows where a job runs when no new thread can be had. The last test checks that a
 * JobGroup's wait counts both run and dropped jobs.
 */
#include "util/elastic_pool.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace pagemint::util {
namespace {

using namespace std::chrono_literals;

// Polls `done` for up to five seconds.
template <class F>
bool eventually(F done) {
  // 500 polls with 10ms sleeps give about five seconds; the check after the loop still counts a
  // condition that turned true during the last sleep.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST(ElasticPool, GrowsWithTheJobsRunningAtOnceAndShrinksWhenIdle) {
  // A 100ms idle time lets every thread leave soon after the jobs end, which the last check waits
  // for.
  ElasticPool pool("test-elastic", 100ms);
  EXPECT_EQ(pool.threads(), 0u);
  constexpr int kJobs = 40;
  // The latch opens only when all 40 jobs are inside their bodies at once, and each one blocks on
  // released, so 40 threads must be alive together.
  std::latch all_running(kJobs);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> finished{0};
  for (int i = 0; i < kJobs; ++i) {
    pool.post([&, released] {
      all_running.count_down();
      released.wait();
      ++finished;
    });
  }
  // Every job runs at the same time as every other: none waits for a thread.
  all_running.wait();
  // Exactly one thread per blocked job: no extra threads were started.
  EXPECT_EQ(pool.threads(), static_cast<std::size_t>(kJobs));
  release.set_value();
  ASSERT_TRUE(eventually([&] { return finished.load() == kJobs; }));
  EXPECT_TRUE(eventually([&] { return pool.threads() == 0; })) << pool.threads() << " threads left";
}

TEST(ElasticPool, AnIdleThreadTakesTheNextJob) {
  // With a 5s idle time the single thread stays alive through all five rounds.
  ElasticPool pool("test-elastic", 5s);
  for (int i = 0; i < 5; ++i) {
    std::promise<void> done;
    auto f = done.get_future();
    pool.post([&done] { done.set_value(); });
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    // Waiting until the thread counts as idle before the next post means each post should find it
    // rather than start a second thread.
    ASSERT_TRUE(eventually([&] { return pool.idle_threads() == 1; }));
  }
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(ElasticPool, AfterStopTasksAreDroppedUnrunAndRunningOnesFinish) {
  ElasticPool pool("test-elastic", 5s);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<bool> finished{false};
  pool.post([&, released] {
    started.set_value();
    released.wait();
    finished = true;
  });
  started.get_future().wait();
  // stop does not wait for the running job.
  pool.stop();  // returns while the job still runs
  EXPECT_FALSE(finished.load());

  auto owned = std::make_shared<int>(1);
  std::weak_ptr<int> watch = owned;
  std::atomic<bool> ran{false};
  // The lambda holds the only reference to owned, so watch expiring right after post shows that
  // post destroyed the job without running it.
  pool.post([owned = std::move(owned), &ran] { ran = true; });
  EXPECT_TRUE(watch.expired());  // destroyed at once, unrun
  release.set_value();
  // The job already running still finishes after stop, and its thread then leaves.
  EXPECT_TRUE(eventually([&] { return finished.load() && pool.threads() == 0; }));
  EXPECT_FALSE(ran.load());
}

TEST(ElasticPool, AJobIsRunWhenNoThreadCanBeStartedAndNoneIsAlive) {
  struct Case {
    int failing_starts;
    bool on_posting_thread;  // every retry failed too
  };
  // With 1 or 3 failing starts a retry still gets a pool thread; with 1000 every retry fails and
  // no thread is alive, so the job runs on the thread that posted it.
  for (Case c : {Case{1, false}, Case{3, false}, Case{1000, true}}) {
    SCOPED_TRACE(c.failing_starts);
    ElasticPool pool("test-elastic", 100ms);
    pool.fail_thread_starts_for_testing(c.failing_starts);
    std::promise<std::thread::id> ran_on;
    auto where = ran_on.get_future();
    pool.post([&ran_on] { ran_on.set_value(std::this_thread::get_id()); });
    ASSERT_EQ(where.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(where.get() == std::this_thread::get_id(), c.on_posting_thread);
    EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
  }
}

TEST(ElasticPool, AJobWaitsForTheBusyThreadWhenNoNewOneCanBeStarted) {
  ElasticPool pool("test-elastic", 5s);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  pool.post([&started, released] {
    started.set_value();
    released.wait();
  });
  started.get_future().wait();
  // One thread is alive but busy, and every further start fails from here on.
  pool.fail_thread_starts_for_testing(1000);
  std::promise<std::thread::id> ran_on;
  auto where = ran_on.get_future();
  pool.post([&ran_on] { ran_on.set_value(std::this_thread::get_id()); });
  // Still waiting after 50ms: the job is queued behind the blocked one, not run on the posting
  // thread.
  EXPECT_EQ(where.wait_for(50ms), std::future_status::timeout);  // behind the running job
  release.set_value();
  ASSERT_EQ(where.wait_for(5s), std::future_status::ready);
  EXPECT_NE(where.get(), std::this_thread::get_id());
  // The first thread ran both jobs.
  EXPECT_EQ(pool.threads(), 1u);
}

// A group waits for the jobs it posted, those still queued and running alike, and takes a job the
// pool drops unrun as ended.
TEST(JobGroup, WaitsForEveryJobRunOrDropped) {
  ElasticPool pool("test-group", 5s);
  std::atomic<int> ran{0};
  {
    JobGroup group(pool);
    for (int i = 0; i < 16; ++i) {
      group.post([&ran] {
        std::this_thread::sleep_for(20ms);
        ++ran;
      });
    }
    // Each job sleeps 20ms, so some are still queued or running right after the posts.
    EXPECT_GT(group.pending(), 0u);
    group.wait();
    EXPECT_EQ(group.pending(), 0u);
    EXPECT_EQ(ran.load(), 16);
  }
  pool.stop();
  JobGroup group(pool);
  group.post([&ran] { ++ran; });
  // wait returns even though the stopped pool never ran the job, so a dropped job counts as ended.
  group.wait();  // returns: the stopped pool dropped it
  EXPECT_EQ(ran.load(), 16);
}

}  // namespace
}  // namespace pagemint::util
