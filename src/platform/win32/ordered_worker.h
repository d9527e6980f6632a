#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace mirla::win32 {

// Runs posted tasks one after another, in the order posted, on a thread of its own. Destroying it drops
// the tasks not yet started, waits for the running one and joins the thread.
class OrderedWorker {
  public:
    OrderedWorker();
    ~OrderedWorker();
    OrderedWorker(const OrderedWorker&) = delete;
    OrderedWorker& operator=(const OrderedWorker&) = delete;

    // Never blocks for longer than it takes to queue the task.
    void post(std::function<void()> task);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace mirla::win32
