#include "engine/background_close.h"

#include <exception>
#include <system_error>

namespace mirla {

BackgroundClose::~BackgroundClose() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !job_; });
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundClose::close(std::unique_ptr<CaptureStream> stream, std::atomic<bool>& open_flag,
                            std::function<void()> after_close) {
    wait();
    // Shared, so that the stream is still here to close in place when no thread can take the job.
    auto held = std::make_shared<std::unique_ptr<CaptureStream>>(std::move(stream));
    std::function<void()> job = [held, &open_flag, after = std::move(after_close)] {
        held->reset();  // stops and closes; errors of either are ignored by the stream itself
        open_flag = false;
        if (after) after();
    };
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            job();
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
    }
    changed_.notify_all();
}

void BackgroundClose::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !job_; });
}

void BackgroundClose::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return job_ || stopping_; });
        if (!job_) return;
        const std::function<void()> job = job_;
        lock.unlock();
        try {
            job();
        } catch (const std::exception&) {
            // Only memory can run out in there (the log line of a failed refresh); the stream is closed by
            // then, and the next press reads the device list again if it must.
        }
        lock.lock();
        job_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace mirla
