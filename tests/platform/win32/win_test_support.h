#pragma once
#include <windows.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mirla::test {

// Runs the calling thread's messages every few milliseconds until `condition` holds or `timeout`
// passes; returns its last answer. Windows of the calling thread answer while it waits.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Injects one key event as another program would, with `extra_info` in dwExtraInfo.
// `time` 0 lets the system stamp the event.
void inject_key(WORD vk, bool pressed, ULONG_PTR extra_info = 0, WORD scan_code = 0, bool extended = false,
                DWORD time = 0);

// A visible top-level window of the test with an edit control that has the keyboard focus, brought to
// the foreground. Its messages are handled while the test pumps them on the thread that made it.
class EditWindow {
  public:
    explicit EditWindow(bool multiline = false);
    ~EditWindow();
    EditWindow(const EditWindow&) = delete;
    EditWindow& operator=(const EditWindow&) = delete;

    HWND frame() const { return frame_; }
    HWND edit() const { return edit_; }
    // The window was made, is in front (keys sent now reach it, not another program's window) and its
    // edit control has the keyboard focus.
    bool ready() const { return edit_ && GetForegroundWindow() == frame_ && GetFocus() == edit_; }
    // The edit control's text, read with WM_GETTEXT.
    std::wstring text() const;

  private:
    HWND frame_ = nullptr;
    HWND edit_ = nullptr;
};

// What a listener's callback received on its own thread, read from the test's thread.
template <typename Event>
class Received {
  public:
    void add(const Event& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events once `last` has arrived (or after a timeout, to show what did come).
    std::vector<Event> until(const Event& last) {
        pump_until(
            [&] {
                std::lock_guard lock(mutex_);
                return !events_.empty() && events_.back() == last;
            },
            std::chrono::seconds(5));
        return events();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace mirla::test
