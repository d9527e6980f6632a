#pragma once
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace mirla::service {

// A fixed set of worker threads with a bounded queue of accepted connections. When the queue is full the
// accepting thread waits, so a flood of connections queues up in the kernel instead of in our memory.
class BoundedTaskQueue : public httplib::TaskQueue {
  public:
    BoundedTaskQueue(std::size_t workers, std::size_t max_queued);
    ~BoundedTaskQueue() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

  private:
    void work();

    const std::size_t max_queued_;
    std::mutex mutex_;
    std::condition_variable has_job_, has_room_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace mirla::service
