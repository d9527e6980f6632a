#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

#include "platform/input_listener.h"
#include "platform/win32/hook_silence_watch.h"
#include "platform/win32/ordered_worker.h"

namespace mirla::win32 {

// What a low-level hook does with what it hears. Every call runs on the hook thread and must be quick;
// each returns the work to run on the listener's worker thread, or an empty function for none.
class HookEvents {
  public:
    virtual ~HookEvents() = default;
    // Each event of the hook's kind.
    virtual std::function<void()> on_event(WPARAM message, LPARAM data) = 0;
    // Every few tens of milliseconds while busy() holds.
    virtual std::function<void()> on_tick() { return {}; }
    virtual bool busy() const { return false; }
    // The session was locked or left this console: nothing done there reaches the hook.
    virtual std::function<void()> on_session_left() { return {}; }
};

// A WH_KEYBOARD_LL or WH_MOUSE_LL hook on a thread of its own with its own message loop (the system
// calls a low-level hook through the message loop of the thread that installed it).
//
// The system waits for the hook at every input event of the desktop and, past LowLevelHooksTimeout,
// passes the event on and may remove the hook without notice. The listener's callback may take longer
// (the keyboard's opens the microphone), so the hook only sorts the event and hands the callback's call
// to a worker thread of the listener, which makes the calls in the order of the events. The hook thread
// runs at a raised priority, and a watch puts the hook back (with a log line) once input reached the
// system that no hook of the process heard.
//
// Destroying the hook posts WM_QUIT to its thread, which unhooks and ends; both threads are joined.
class LowLevelHook : public InputListener {
  public:
    // Null when the system refuses the hook (the reason is logged).
    static std::unique_ptr<LowLevelHook> start(int hook_type, std::unique_ptr<HookEvents> events);
    ~LowLevelHook() override;
    LowLevelHook(const LowLevelHook&) = delete;
    LowLevelHook& operator=(const LowLevelHook&) = delete;

  private:
    struct HookDeleter {
        void operator()(HHOOK hook) const { UnhookWindowsHookEx(hook); }
    };
    using UniqueHook = std::unique_ptr<std::remove_pointer_t<HHOOK>, HookDeleter>;

    LowLevelHook(int hook_type, std::unique_ptr<HookEvents> events);
    static LRESULT CALLBACK hook_procedure(int code, WPARAM message, LPARAM data);
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run(std::function<void(DWORD error)> installed);
    void post(std::function<void()> work);
    void after_event();
    void on_timer(HWND window, UINT_PTR timer);
    void reinstall_if_silent();

    const int hook_type_;
    std::unique_ptr<HookEvents> events_;
    OrderedWorker worker_;
    // Hook thread only.
    UniqueHook hook_;
    HWND window_ = nullptr;
    HookSilenceWatch silence_;
    bool ticking_ = false;
    DWORD thread_id_ = 0;
    std::thread thread_;
};

}  // namespace mirla::win32
