#pragma once
#include <httplib.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "service/http/router.h"

namespace mirla::service {

// Carries a streamed body from the event thread to its BodyStream. The event thread only copies arriving
// bytes into a bounded buffer; a worker job, posted when there are bytes and none runs yet, hands them to the
// stream and ends when the buffer is empty. So decoding never runs on an event thread, and a slow client
// holds no worker between its chunks. A full buffer pauses the connection (the client then meets TCP's
// back-pressure) until the worker has taken half of it; a stream waiting for a recogniser leaves its bytes
// here and is tried again when it calls `wake`. Memory per stream: the buffer bound plus one read of the
// event thread.
class StreamIntake : public std::enable_shared_from_this<StreamIntake> {
  public:
    struct Hooks {
        std::function<bool(std::function<void()>)> post;  // runs a job on a worker; false when refused
        std::function<void()> pause, resume;              // the connection's reading, off and on again
        std::function<void(httplib::Response&&)> answer;  // once the body is consumed
        std::shared_ptr<void> slot;                       // held while the intake lives
    };
    StreamIntake(std::size_t buffer_bound, Hooks hooks);

    // Once, before the first byte: where the body goes.
    void start(std::unique_ptr<BodyStream> stream);
    // Event thread: the body's next bytes. May call `pause` before it returns.
    void arrive(std::string_view bytes);
    // Event thread, with the connection waiting for its answer: the body is complete.
    void end();
    // The connection is gone. True when the body was still unanswered; the stream is then discarded.
    bool abandon();
    // From the stream, on any thread: it may take bytes again.
    void wake();

  private:
    void schedule();  // under the lock
    void drain();
    void finish();  // on the worker, once every byte is taken
    // Drops the stream after a job could not be posted; the answer at the end says the service was busy.
    std::unique_ptr<BodyStream> refuse();  // under the lock

    const std::size_t bound_;
    const Hooks hooks_;
    std::mutex mutex_;
    std::unique_ptr<BodyStream> stream_;
    std::string buffer_;
    std::size_t held_ = 0;  // bytes in the buffer and in the worker's hands
    bool scheduled_ = false, woken_ = false, paused_ = false, ended_ = false, done_ = false, busy_ = false;
};

}  // namespace mirla::service
