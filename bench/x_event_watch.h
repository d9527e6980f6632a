#pragma once
#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirla::bench {

// What the X server saw of a dictation, in the server's own milliseconds: one clock for the user's keys and
// for the client's answer to them, whichever process sent them.
struct XMoment {
    enum class Kind { key_press, key_release, clipboard_taken };
    Kind kind;
    std::uint32_t server_ms;
    unsigned keycode;  // 0 for the clipboard
};

// Watches a display from a connection of its own: every key press and release from any device (XInput2 raw
// events on the root window) and every new owner of CLIPBOARD (XFixes). Throws when the display or one of
// the two extensions is missing.
class XEventWatch {
  public:
    explicit XEventWatch(const std::string& display_name);
    ~XEventWatch();
    XEventWatch(const XEventWatch&) = delete;
    XEventWatch& operator=(const XEventWatch&) = delete;

    // How many moments have been seen so far; a later look starts after this many.
    std::size_t seen() const;
    std::vector<XMoment> since(std::size_t first) const;
    // The keycodes of both Ctrl and both Shift keys on this display, the default hotkey's keys.
    const std::vector<unsigned>& hotkey_keycodes() const { return hotkey_keycodes_; }

  private:
    void watch();

    Display* display_ = nullptr;
    int xi_opcode_ = 0;
    int xfixes_event_base_ = 0;
    int wake_pipe_[2] = {-1, -1};
    std::vector<unsigned> hotkey_keycodes_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<XMoment> moments_;
    std::thread thread_;
};

// Release of the hotkey to the client's answer in one dictation, from the moments after `from`: the first
// release of one of `hotkey_keycodes`, then the first time the client takes the clipboard with the text and
// the first key it sends after that (the paste shortcut).
struct ReleaseAnswer {
    double to_clipboard_ms = 0;
    double to_paste_key_ms = 0;
};
std::optional<ReleaseAnswer> release_answer(const std::vector<XMoment>& moments,
                                            const std::vector<unsigned>& hotkey_keycodes);

}  // namespace mirla::bench
