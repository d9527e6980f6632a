#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/input_listener.h"

namespace mirla::win32 {

// The modifier keys the keyboard hook reported pressed and not yet released. A low-level hook hears
// nothing while an elevated window or the secure desktop has the input (Task Manager opened with
// Ctrl+Shift+Esc, Ctrl+Alt+Del), so a release made there never arrives and a recording would run on.
// Comparing these keys with the system's key state gives the releases the hook missed.
class HeldModifiers {
  public:
    // A release is only taken for missed once the key has been quiet this long: the system's key state
    // follows an event shortly after the hook heard it.
    static constexpr std::uint64_t kQuietMs = 100;

    // A key event the hook reported; keys that are no modifier are ignored.
    void note(KeyId key, bool pressed, std::uint64_t now_ms);
    // An event of `key` that was not reported (the client's own): the key is not quiet.
    void heard(KeyId key, std::uint64_t now_ms);
    bool any() const { return !held_.empty(); }
    // The keys believed down that `is_down` finds up and that have been quiet for kQuietMs; they are
    // released here, in the order they were pressed.
    std::vector<KeyId> missed_releases(std::uint64_t now_ms, const std::function<bool(KeyId)>& is_down);
    // Every key believed down, released here (the session was locked or left).
    std::vector<KeyId> release_all();

  private:
    struct Held {
        KeyId key;
        std::uint64_t last_heard_ms;
    };
    std::vector<Held> held_;
};

}  // namespace mirla::win32
