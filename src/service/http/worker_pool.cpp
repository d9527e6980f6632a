/*
 * Runs posted jobs on a fixed number of threads that take them from one queue, oldest first. The
 * queue, the stop flag and the count of live threads sit in one State under one mutex, and two
 * condition variables signal new work and ended threads. Stopping sets the flag, empties the queue
 * and waits for the count to reach zero.
 */
#include "service/http/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace mirla::service {

// Shared with the threads, so that a thread let go at stop still finds its queue.
struct WorkerPool::State {
    std::size_t max_queued;
    std::mutex mutex;
    std::condition_variable has_job, thread_ended;
    std::deque<std::function<void()>> jobs;
    std::size_t running_threads = 0;
    bool stopping = false;
};

WorkerPool::WorkerPool(std::size_t threads, std::size_t max_queued) : state_(std::make_shared<State>()) {
    state_->max_queued = max_queued;
    state_->running_threads = threads;
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([s = state_] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(s->mutex);
                    s->has_job.wait(lock, [&] { return !s->jobs.empty() || s->stopping; });
                    // Tested before the queue is touched: the wait also ends on a stop, when there
                    // may be no job to take.
                    if (s->stopping) break;
                    job = std::move(s->jobs.front());
                    s->jobs.pop_front();
                }
                // Runs without the mutex, so other threads can take jobs and try_post can add them
                // meanwhile. A job must not let an exception escape, as that would terminate the
                // process.
                job();
            }
            std::lock_guard lock(s->mutex);
            --s->running_threads;
            s->thread_ended.notify_all();
        });
}

// Idle threads end at once; only a job still running keeps its thread past this.
WorkerPool::~WorkerPool() { stop(std::chrono::seconds(1)); }

bool WorkerPool::try_post(std::function<void()> job) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping || state_->jobs.size() >= state_->max_queued) return false;
    state_->jobs.push_back(std::move(job));
    state_->has_job.notify_one();
    return true;
}

std::size_t WorkerPool::queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->jobs.size();
}

bool WorkerPool::stop(std::chrono::milliseconds grace) {
    // Declared outside the locked block, so the dropped jobs are destroyed, with whatever they
    // captured, after the mutex is released.
    std::deque<std::function<void()>> dropped;
    bool all_ended = false;
    {
        std::unique_lock lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->jobs);
        state_->has_job.notify_all();
        all_ended = state_->thread_ended.wait_for(lock, grace, [&] { return state_->running_threads == 0; });
    }
    for (auto& t : threads_) {
        if (all_ended)
            t.join();
        else
            t.detach();
    }
    // A std::thread must be joined or detached exactly once; emptying the list leaves nothing for
    // the destructor's own stop to repeat.
    threads_.clear();
    return all_ended;
}

}  // namespace mirla::service
