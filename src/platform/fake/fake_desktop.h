#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace mirla {

// A desktop for tests: the test drives its listeners (key and mouse events arrive on the test's thread,
// standing in for the listener threads), and its synthesiser, clipboard and foreground app record and
// answer as the test says. Safe from any thread.
class FakeDesktop final : public Desktop {
  public:
    // One thing the synthesiser was asked to do: a Ctrl+V, or typing `text`.
    struct Keystrokes {
        enum Kind { paste, type } kind;
        std::string text;  // what was typed; for a paste, what the clipboard held at that moment
        bool operator==(const Keystrokes&) const = default;
    };

    std::unique_ptr<InputListener> start_keyboard_listener(KeyCallback callback) override;
    std::unique_ptr<InputListener> start_mouse_listener(MouseCallback callback) override;
    std::unique_ptr<KeystrokeSynthesiser> make_synthesiser() override;
    bool set_clipboard(const std::string& utf8) override;
    // The fake never puts an old content back, so keeping is a write that it counts apart.
    bool keep_on_clipboard(const std::string& utf8) override;
    std::string active_process_name() override;
    std::optional<WindowRef> focused_window() override;
    bool give_focus(WindowRef window, std::chrono::milliseconds within) override;

    // Driving the listeners; nothing happens while no listener of that kind runs.
    void press(KeyId key);
    void release(KeyId key);
    void click(MouseButton button, bool pressed, int x = 10, int y = 10);

    // Answers the desktop gives.
    void refuse_listeners(bool refuse);
    void set_clipboard_available(bool available);  // false: another application holds it
    void set_foreground_app(std::string name);     // "" stands for a process that cannot be queried
    void set_keys_outcome(KeysOutcome outcome);    // what the synthesiser answers; the keys are recorded
    void set_focused_window(std::optional<WindowRef> window);
    void set_focus_given(bool given);  // what give_focus answers; the focus then moves to the window

    // What happened.
    std::string clipboard() const;
    int clipboard_writes() const;
    int clipboard_keeps() const;
    std::vector<Keystrokes> keystrokes() const;
    // Each give_focus, with the keystrokes recorded before it, in order.
    struct FocusRequest {
        WindowRef window;
        std::size_t keystrokes_before;
        bool operator==(const FocusRequest&) const = default;
    };
    std::vector<FocusRequest> focus_requests() const;
    bool keyboard_listening() const;
    bool mouse_listening() const;

  private:
    // Writes the clipboard when it is free, counting the write in `counted`.
    bool write_clipboard(const std::string& utf8, int& counted);
    class Listener;
    class Synthesiser;
    KeysOutcome record(Keystrokes k);
    // Installs `callback` in `slot` until the returned listener is destroyed; null when refusing.
    template <class Callback>
    std::unique_ptr<InputListener> listen(Callback& slot, Callback callback);

    mutable std::mutex mutex_;
    KeyCallback keys_;
    MouseCallback mouse_;
    bool refuse_ = false;
    bool clipboard_available_ = true;
    std::string clipboard_;
    int clipboard_writes_ = 0;
    int clipboard_keeps_ = 0;
    std::string foreground_app_ = "fake-editor";
    std::vector<Keystrokes> keystrokes_;
    KeysOutcome keys_outcome_ = KeysOutcome::delivered;
    std::optional<WindowRef> focused_window_ = 1;
    bool focus_given_ = true;
    std::vector<FocusRequest> focus_requests_;
};

}  // namespace mirla
