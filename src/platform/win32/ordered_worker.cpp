/*
 * One mutex guards the queue and the stop flag. post and the destructor change them under it and
 * then signal wake_, on which run sleeps until there is a task or a stop.
 */
#include "platform/win32/ordered_worker.h"

#include <exception>
#include <string>

#include "core/log.h"

namespace mirla::win32 {

// thread_ is the last member declared, so the mutex, queue and flag exist before run touches them.
OrderedWorker::OrderedWorker() : thread_([this] { run(); }) {}

OrderedWorker::~OrderedWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void OrderedWorker::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void OrderedWorker::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The mutex is free while the task runs, so a slow task holds up no caller of post. An
        // exception ends only its own task.
        try {
            task();
        } catch (const std::exception& e) {
            log_line(std::string("[!] luisteraar: ") + e.what());
        } catch (...) {
            log_line("[!] luisteraar: onbekende fout");
        }
    }
}

}  // namespace mirla::win32
