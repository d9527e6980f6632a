#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/audio_system.h"

namespace mirla {

// Stops and closes a capture stream on a thread of its own, so that a release of the hotkey need not
// wait for the audio library's callback thread to leave its poll. One thread for the engine's life,
// started at the first close: the audio library's work after the close (reading the device list again)
// initialises per-thread state on Windows (COM), which a thread per recording would leave behind each
// time it ends. One close at a time: the next one, `wait` and the destructor first wait for the one before.
class BackgroundClose {
  public:
    BackgroundClose() = default;
    ~BackgroundClose();
    BackgroundClose(const BackgroundClose&) = delete;
    BackgroundClose& operator=(const BackgroundClose&) = delete;

    // Closes `stream`, clears `open_flag`, then runs `after_close` (work that must wait until no stream
    // is open). When no thread can be started, does all of it right here.
    void close(std::unique_ptr<CaptureStream> stream, std::atomic<bool>& open_flag,
               std::function<void()> after_close = {});
    // Returns once the last stream handed to `close` is closed and its `after_close` has run.
    void wait();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;  // guarded by `mutex_`; empty when the thread is idle
    bool stopping_ = false;      // guarded by `mutex_`
    std::thread thread_;
};

}  // namespace mirla
