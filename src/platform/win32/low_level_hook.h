#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <thread>

#include "platform/input_listener.h"
#include "platform/win32/ordered_worker.h"

namespace mirla::win32 {

// A WH_KEYBOARD_LL or WH_MOUSE_LL hook on a thread of its own with its own message loop (the system
// calls a low-level hook through the message loop of the thread that installed it).
//
// The system waits for the hook at every input event of the desktop and, past LowLevelHooksTimeout,
// passes the event on and may remove the hook without notice. The listener's callback may take longer
// (the keyboard's opens the microphone), so the hook only sorts the event and hands the callback's call
// to a worker thread of the listener, which makes the calls in the order of the events.
//
// Destroying the hook posts WM_QUIT to its thread, which unhooks and ends; both threads are joined.
class LowLevelHook : public InputListener {
  public:
    // Called on the hook thread for each event: the work to run on the worker thread, or an empty
    // function for an event that is not reported. Must be quick.
    using Sorter = std::function<std::function<void()>(WPARAM message, LPARAM data)>;

    // Null when the system refuses the hook (the reason is logged).
    static std::unique_ptr<LowLevelHook> start(int hook_type, Sorter sorter);
    ~LowLevelHook() override;
    LowLevelHook(const LowLevelHook&) = delete;
    LowLevelHook& operator=(const LowLevelHook&) = delete;

  private:
    explicit LowLevelHook(Sorter sorter);
    static LRESULT CALLBACK hook_procedure(int code, WPARAM message, LPARAM data);
    void run(int hook_type, std::function<void(DWORD error)> installed);

    Sorter sorter_;
    OrderedWorker worker_;
    DWORD thread_id_ = 0;
    std::thread thread_;
};

}  // namespace mirla::win32
