// The pool the service's handlers run on: a full queue refuses at once, and a stop never waits on a stuck
// job.
#include "service/http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace mirla::test {
namespace {

using namespace std::chrono_literals;

// The pool has one thread and room for one waiting job, so the third post is the first that cannot
// be placed.
TEST(WorkerPool, AFullQueueRefusesAtOnceAndQueuedJobsRunWhenAThreadIsFree) {
    service::WorkerPool pool(1, 1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    std::promise<void> started;
    ASSERT_TRUE(pool.try_post([&] {
        started.set_value();
        released.wait();
        ++ran;
    }));
    // Without this wait the first job could still be in the queue, and the second post would be
    // refused.
    started.get_future().wait();
    EXPECT_TRUE(pool.try_post([&] { ++ran; })) << "one job fits in the queue";
    EXPECT_FALSE(pool.try_post([&] { ++ran; })) << "the queue is full";
    release.set_value();
    // The deadline turns a lost job into a failed check instead of a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ran < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(pool.stop(1s));
    EXPECT_FALSE(pool.try_post([] {})) << "a stopped pool takes nothing";
}

TEST(WorkerPool, AStopLeavesAStuckJobBehindAndDropsTheQueuedOnes) {
    // The promise lives outside the pool's scope because the stuck job still waits on it after the
    // pool is gone.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> queued_ran{false};
    {
        service::WorkerPool pool(1, 4);
        std::promise<void> started;
        // The future and the flag are captured by value, since the job outlives this scope. Only
        // started is a reference, and it is used before the scope ends.
        ASSERT_TRUE(pool.try_post([&started, released, finished] {
            started.set_value();
            released.wait();
            *finished = true;
        }));
        started.get_future().wait();
        ASSERT_TRUE(pool.try_post([&] { queued_ran = true; }));
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_FALSE(pool.stop(100ms));
        // The bound is far above the 100 ms asked for, so a slow machine does not fail the test.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    }
    // The thread that was let go still finishes its job after the pool is gone.
    release.set_value();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!*finished && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(*finished);
    // The thread came free again, yet the job that was queued behind it was dropped by the stop.
    EXPECT_FALSE(queued_ran);
}

}  // namespace
}  // namespace mirla::test
