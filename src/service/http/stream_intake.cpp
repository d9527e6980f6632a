#include "service/http/stream_intake.h"

#include <utility>

#include "service/http/http_helpers.h"

namespace mirla::service {

StreamIntake::StreamIntake(std::size_t buffer_bound, Hooks hooks)
    : bound_(buffer_bound), hooks_(std::move(hooks)) {}

void StreamIntake::start(std::unique_ptr<BodyStream> stream) {
    std::lock_guard lock(mutex_);
    stream_ = std::move(stream);
}

void StreamIntake::arrive(std::string_view bytes) {
    std::unique_ptr<BodyStream> dropped;
    {
        std::lock_guard lock(mutex_);
        if (busy_ || done_) return;
        buffer_.append(bytes);
        held_ += bytes.size();
        if (!scheduled_) schedule();
        if (!scheduled_) dropped = refuse();
        // Under the lock, so that the worker's resume cannot come before the pause. MHD may still hand over
        // what it had read before the pause took effect: the connection is paused once, never twice.
        if (!busy_ && !paused_ && held_ >= bound_) {
            paused_ = true;
            hooks_.pause();
        }
    }
}

void StreamIntake::end() {
    std::unique_ptr<BodyStream> dropped;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        if (!busy_ && !scheduled_) schedule();
        if (!busy_ && !scheduled_) dropped = refuse();
        if (!busy_) return;
        done_ = true;
    }
    httplib::Response res;
    answer_busy(res);
    hooks_.answer(std::move(res));
}

bool StreamIntake::abandon() {
    std::unique_ptr<BodyStream> dropped;
    std::lock_guard lock(mutex_);
    const bool unanswered = !done_;
    done_ = true;
    // A running job sees `done_` and drops the stream itself.
    if (!scheduled_) dropped = std::move(stream_);
    buffer_.clear();
    return unanswered;
}

void StreamIntake::wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    if (!scheduled_ && !done_ && !busy_ && (held_ > 0 || ended_)) schedule();
}

void StreamIntake::schedule() {
    scheduled_ = hooks_.post([self = shared_from_this()] { self->drain(); });
}

std::unique_ptr<BodyStream> StreamIntake::refuse() {
    busy_ = true;
    buffer_.clear();
    held_ = 0;
    if (paused_) hooks_.resume();
    paused_ = false;
    return std::move(stream_);
}

void StreamIntake::drain() {
    std::string work;  // bytes in this job's hands, untaken ones first
    for (;;) {
        // Dropped outside the lock: the stream gives its recogniser back, which may wake other streams.
        std::unique_ptr<BodyStream> dropped;
        {
            std::lock_guard lock(mutex_);
            if (done_) {
                scheduled_ = false;
                dropped = std::move(stream_);
                return;
            }
            work += buffer_;
            buffer_.clear();
            woken_ = false;
            if (work.empty() && !ended_) {
                scheduled_ = false;
                return;
            }
        }
        if (work.empty()) return finish();
        const std::size_t taken = stream_->take(work);
        work.erase(0, taken);
        std::lock_guard lock(mutex_);
        held_ -= taken;
        if (paused_ && held_ <= bound_ / 2) {
            paused_ = false;
            hooks_.resume();
        }
        // A stream that took less waits for its recogniser; a wake-up during the take means try again now.
        if (!work.empty() && !woken_) {
            buffer_.insert(0, work);
            scheduled_ = false;
            return;
        }
    }
}

void StreamIntake::finish() {
    httplib::Response res;
    stream_->finish(res);
    std::unique_ptr<BodyStream> dropped;
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
        dropped = std::move(stream_);
        if (std::exchange(done_, true)) return;
    }
    hooks_.answer(std::move(res));
}

}  // namespace mirla::service
