#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace mirla {

// The body of a request that is still being written while it is sent: any thread appends, the sending
// thread takes. Safe from any thread; appending never waits for the network.
class StreamedBody {
  public:
    // Adds bytes to the end; ignored once the body has ended, was given up or its request is over.
    void append(std::string_view bytes);
    // Nothing more comes: the request sends the body's end and waits for the answer.
    void end();
    // The request is given up: its connection closes without the body's end, which tells the peer to
    // discard what came.
    void abandon();
    // Waits until bytes have come or the body has ended; false when it was given up first.
    bool wait_for_data();

    // The sending side (http_send_streamed).
    enum class Take { bytes, paused, ended, abandoned };
    // Moves up to `room` pending bytes into `buffer`; `copied` says how many.
    Take take(char* buffer, std::size_t room, std::size_t& copied);
    // True when a paused sender has something to do: bytes, the end or the abandonment.
    bool has_news();
    bool abandoned();
    // Called after every append, end and abandonment while set; the sender wakes its wait with it.
    void set_waker(std::function<void()> waker);
    // The request is over (answered or failed): later appends are dropped instead of piling up.
    void close();

  private:
    void wake_locked();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    std::size_t taken_ = 0;  // of `pending_`, already sent
    bool ended_ = false;
    bool abandoned_ = false;
    bool closed_ = false;
    std::function<void()> waker_;
};

}  // namespace mirla
