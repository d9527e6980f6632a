/*
 * Stands in for a real desktop with plain members behind one mutex. Starting a listener stores its
 * callback in a slot, and press, release and click call what the slot holds until the listener is
 * destroyed. The synthesiser and the clipboard and focus methods record what they were asked and
 * answer as the setters arranged. Listeners and synthesisers refer back to the desktop, so it must
 * outlive them.
 */
#include "platform/fake/fake_desktop.h"

#include <functional>

namespace mirla {

// Its destructor runs the function it was given, which empties the callback slot. That function
// locks the desktop's mutex, so a listener must not be destroyed by code that holds it.
class FakeDesktop::Listener final : public InputListener {
  public:
    explicit Listener(std::function<void()> stop) : stop_(std::move(stop)) {}
    ~Listener() override { stop_(); }

  private:
    std::function<void()> stop_;
};

class FakeDesktop::Synthesiser final : public KeystrokeSynthesiser {
  public:
    explicit Synthesiser(FakeDesktop& desktop) : desktop_(desktop) {}
    KeysOutcome paste_shortcut() override {
        // The clipboard is read before record() is entered, since both lock the same non-recursive
        // mutex. The text is a copy, so a later clipboard write does not alter the recorded paste.
        return desktop_.record({Keystrokes::paste, desktop_.clipboard()});
    }
    KeysOutcome type_text(const std::string& utf8) override {
        return desktop_.record({Keystrokes::type, utf8});
    }

  private:
    FakeDesktop& desktop_;
};

// Each kind of listener has a single slot, captured by reference. Destroy the old listener before
// starting another of its kind, because its destructor empties the slot whichever callback is in
// it.
template <class Callback>
std::unique_ptr<InputListener> FakeDesktop::listen(Callback& slot, Callback callback) {
    std::lock_guard guard(mutex_);
    if (refuse_) return nullptr;
    slot = std::move(callback);
    return std::make_unique<Listener>([this, &slot] {
        std::lock_guard g(mutex_);
        slot = nullptr;
    });
}

std::unique_ptr<InputListener> FakeDesktop::start_keyboard_listener(KeyCallback callback) {
    return listen(keys_, std::move(callback));
}

std::unique_ptr<InputListener> FakeDesktop::start_mouse_listener(MouseCallback callback) {
    return listen(mouse_, std::move(callback));
}

std::unique_ptr<KeystrokeSynthesiser> FakeDesktop::make_synthesiser() {
    return std::make_unique<Synthesiser>(*this);
}

bool FakeDesktop::set_clipboard(const std::string& utf8) { return write_clipboard(utf8, clipboard_writes_); }

bool FakeDesktop::keep_on_clipboard(const std::string& utf8) {
    return write_clipboard(utf8, clipboard_keeps_);
}

// A refused write leaves both the text and the counter as they were, so the counters tell
// successful writes only.
bool FakeDesktop::write_clipboard(const std::string& utf8, int& counted) {
    std::lock_guard guard(mutex_);
    if (!clipboard_available_) return false;
    clipboard_ = utf8;
    ++counted;
    return true;
}

std::string FakeDesktop::active_process_name() {
    std::lock_guard guard(mutex_);
    return foreground_app_;
}

std::optional<WindowRef> FakeDesktop::focused_window() {
    std::lock_guard guard(mutex_);
    return focused_window_;
}

bool FakeDesktop::give_focus(WindowRef window, std::chrono::milliseconds) {
    std::lock_guard guard(mutex_);
    // Refused requests are recorded too. The size shows the order of events: a request made after
    // two recorded keystrokes stores 2, and one made before any stores 0.
    focus_requests_.push_back({window, keystrokes_.size()});
    if (focus_given_) focused_window_ = window;
    return focus_given_;
}

// The callbacks run without the mutex held, as a real listener thread would call them.
void FakeDesktop::press(KeyId key) {
    KeyCallback keys;
    {
        std::lock_guard guard(mutex_);
        // Copying the callback lets it call back into the desktop without a deadlock, and keeps it
        // alive if the listener is destroyed during the call. Destroying the listener therefore
        // does not wait for a call already under way.
        keys = keys_;
    }
    if (keys) keys(key, true);
}

void FakeDesktop::release(KeyId key) {
    KeyCallback keys;
    {
        std::lock_guard guard(mutex_);
        keys = keys_;
    }
    if (keys) keys(key, false);
}

void FakeDesktop::click(MouseButton button, bool pressed, int x, int y) {
    MouseCallback mouse;
    {
        std::lock_guard guard(mutex_);
        mouse = mouse_;
    }
    if (mouse) mouse(x, y, button, pressed);
}

void FakeDesktop::refuse_listeners(bool refuse) {
    std::lock_guard guard(mutex_);
    refuse_ = refuse;
}

void FakeDesktop::set_clipboard_available(bool available) {
    std::lock_guard guard(mutex_);
    clipboard_available_ = available;
}

void FakeDesktop::set_keys_outcome(KeysOutcome outcome) {
    std::lock_guard guard(mutex_);
    keys_outcome_ = outcome;
}

void FakeDesktop::set_focused_window(std::optional<WindowRef> window) {
    std::lock_guard guard(mutex_);
    focused_window_ = window;
}

void FakeDesktop::set_focus_given(bool given) {
    std::lock_guard guard(mutex_);
    focus_given_ = given;
}

void FakeDesktop::set_foreground_app(std::string name) {
    std::lock_guard guard(mutex_);
    foreground_app_ = std::move(name);
}

std::string FakeDesktop::clipboard() const {
    std::lock_guard guard(mutex_);
    return clipboard_;
}

int FakeDesktop::clipboard_writes() const {
    std::lock_guard guard(mutex_);
    return clipboard_writes_;
}

int FakeDesktop::clipboard_keeps() const {
    std::lock_guard guard(mutex_);
    return clipboard_keeps_;
}

std::vector<FakeDesktop::Keystrokes> FakeDesktop::keystrokes() const {
    // Returns a copy, which stays valid while other threads go on recording.
    std::lock_guard guard(mutex_);
    return keystrokes_;
}

std::vector<FakeDesktop::FocusRequest> FakeDesktop::focus_requests() const {
    std::lock_guard guard(mutex_);
    return focus_requests_;
}

bool FakeDesktop::keyboard_listening() const {
    std::lock_guard guard(mutex_);
    return static_cast<bool>(keys_);
}

bool FakeDesktop::mouse_listening() const {
    std::lock_guard guard(mutex_);
    return static_cast<bool>(mouse_);
}

KeysOutcome FakeDesktop::record(Keystrokes k) {
    std::lock_guard guard(mutex_);
    // Recorded whatever the outcome, so keystrokes() also lists keys that were answered as
    // refused.
    keystrokes_.push_back(std::move(k));
    return keys_outcome_;
}

}  // namespace mirla
