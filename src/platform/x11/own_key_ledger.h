#pragma once
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace mirla {

// The key events this client sent through XTest and that its listeners have not seen yet. The server
// reports every XTest event, the client's and those of any other XTest user (xdotool, a remote desktop),
// as coming from the one "Virtual core XTEST keyboard"; a listener drops an XTest event only when it
// matches one the client announced here, so another tool's keys still count even while the client types.
class OwnKeyLedger {
  public:
    using Clock = std::chrono::steady_clock;
    // How long an announced event waits for a listener. The server delivers it within milliseconds, but
    // the listener's thread reads it only after its callback returns, and the engine's callback opens
    // the microphone on a press, which can take seconds. Only an event that never arrives (the server
    // gone) leaves its announcement behind, and that must not swallow an outside key for long.
    static constexpr std::chrono::milliseconds kKeepFor{30000};

    // What one listener has still to see of the announced events.
    class Subscription {
      public:
        // True when an announced event matches, which it then consumes.
        bool claim(unsigned keycode, bool pressed, Clock::time_point now = Clock::now());

      private:
        friend class OwnKeyLedger;
        struct Entry {
            unsigned keycode;
            bool pressed;
            Clock::time_point expires;
        };
        std::mutex mutex_;
        std::deque<Entry> entries_;
    };

    // Every listener subscribes for its lifetime; events announced from then on reach it.
    std::shared_ptr<Subscription> subscribe();
    // Called before the event is sent, so that no listener can see it first.
    void announce(unsigned keycode, bool pressed, Clock::time_point now = Clock::now());

  private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Subscription>> subscriptions_;
};

}  // namespace mirla
