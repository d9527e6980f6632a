#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace mirla::service {

// A fixed set of threads with a bounded queue of jobs. A full queue refuses a job at once, so the event loop
// that posts never waits and a flood of work costs no memory beyond the queue.
class WorkerPool {
  public:
    WorkerPool(std::size_t threads, std::size_t max_queued);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when the queue is full or the pool stops; the job is then not run.
    bool try_post(std::function<void()> job);
    // Jobs posted and not yet taken by a thread.
    std::size_t queued() const;
    // Drops the queued jobs and waits up to `grace` for the running ones. A thread still busy after that is
    // let go (a recogniser cannot be interrupted); false then. Later calls return at once.
    bool stop(std::chrono::milliseconds grace);

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

}  // namespace mirla::service
