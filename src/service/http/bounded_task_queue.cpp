/*
 * Enqueue and the workers meet at one mutex-guarded queue: enqueue waits on has_room_ and signals
 * has_job_, work does the reverse, and shutdown wakes both sides before it joins the threads.
 */
#include "service/http/bounded_task_queue.h"

namespace mirla::service {

BoundedTaskQueue::BoundedTaskQueue(std::size_t workers, std::size_t max_queued) : max_queued_(max_queued) {
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

BoundedTaskQueue::~BoundedTaskQueue() { shutdown(); }

void BoundedTaskQueue::enqueue(std::function<void()> fn) {
    std::unique_lock lock(mutex_);
    has_room_.wait(lock, [&] { return jobs_.size() < max_queued_ || stopping_; });
    jobs_.push_back(std::move(fn));
    has_job_.notify_one();
}

void BoundedTaskQueue::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    has_job_.notify_all();
    has_room_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void BoundedTaskQueue::work() {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex_);
            has_job_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
            // Stopping alone does not end a worker: it returns only once the queue is empty, so
            // jobs already queued still run.
            if (jobs_.empty()) return;
            fn = std::move(jobs_.front());
            jobs_.pop_front();
            has_room_.notify_one();
        }
        // Runs unlocked, so a slow job holds up neither enqueue nor the other workers.
        fn();
    }
}

}  // namespace mirla::service
