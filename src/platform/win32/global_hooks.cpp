/*
 * Turns raw low-level hook messages into key and mouse callbacks. An event handler does not call
 * the callback itself: it returns a function that does, or an empty one when there is nothing to
 * report. Keyboard events pass through the translator, which may hold one back, and then through
 * deliver(), which records modifiers in held_ before handing the keys on. Ticks and the end of a
 * session feed the same path with presses held back and releases the hook did not hear.
 */
#include "platform/win32/global_hooks.h"

#include <functional>
#include <optional>
#include <vector>

#include "platform/win32/held_modifiers.h"
#include "platform/win32/key_translation.h"
#include "platform/win32/low_level_hook.h"
#include "platform/win32/own_input_marker.h"

namespace mirla::win32 {
namespace {

struct Click {
    MouseButton button;
    bool pressed;
};

// Both extra buttons become Other, so which of the two it was is not kept. Messages that are no
// button event, such as movement and the wheel, give none.
std::optional<Click> click_of(WPARAM message) {
    switch (message) {
        case WM_LBUTTONDOWN:
            return Click{MouseButton::Left, true};
        case WM_LBUTTONUP:
            return Click{MouseButton::Left, false};
        case WM_RBUTTONDOWN:
            return Click{MouseButton::Right, true};
        case WM_RBUTTONUP:
            return Click{MouseButton::Right, false};
        case WM_MBUTTONDOWN:
            return Click{MouseButton::Middle, true};
        case WM_MBUTTONUP:
            return Click{MouseButton::Middle, false};
        case WM_XBUTTONDOWN:
            return Click{MouseButton::Other, true};
        case WM_XBUTTONUP:
            return Click{MouseButton::Other, false};
        default:
            return std::nullopt;
    }
}

// The system's own view of a modifier: down or up, whatever the hook heard.
bool system_holds(KeyId key) {
    int vk = 0;
    switch (key) {
        case KeyId::LeftCtrl:
            vk = VK_LCONTROL;
            break;
        case KeyId::RightCtrl:
            vk = VK_RCONTROL;
            break;
        case KeyId::LeftShift:
            vk = VK_LSHIFT;
            break;
        case KeyId::RightShift:
            vk = VK_RSHIFT;
            break;
        case KeyId::LeftAlt:
            vk = VK_LMENU;
            break;
        // Both names stand for the same physical key, so the system is asked about right Alt in
        // either case.
        case KeyId::RightAlt:
        case KeyId::AltGr:
            vk = VK_RMENU;
            break;
        default:
            return false;
    }
    // Zero also while another desktop (the secure desktop, the lock screen) has the input: every
    // modifier held then counts as let go, which ends a recording the user can no longer see.
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

// Only the hook thread touches the translator and the held keys.
class KeyboardEvents : public HookEvents {
  public:
    explicit KeyboardEvents(KeyCallback callback) : callback_(std::move(callback)) {}

    std::function<void()> on_event(WPARAM message, LPARAM data) override {
        const auto& event = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        const bool pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        const bool extended = event.flags & LLKHF_EXTENDED;
        if (is_own_input(event.flags & LLKHF_INJECTED, event.dwExtraInfo)) {
            // The translator does not see the client's own events, so they can neither release nor
            // pair a held-back Ctrl. They do restart the quiet time of a modifier already held,
            // which puts off the check for a missed release.
            held_.heard(key_id_from_virtual_key(event.vkCode, event.scanCode, extended), GetTickCount64());
            return {};
        }
        return deliver(translator_.translate(event.vkCode, event.scanCode, extended, pressed, event.time));
    }

    std::function<void()> on_tick() override {
        std::vector<TranslatedKey> keys;
        // The held-back Ctrl goes first because its press came before this tick. It enters held_
        // only in deliver(), so the missed-release check below does not look at it yet.
        if (auto ctrl = translator_.flush()) keys.push_back(*ctrl);
        for (KeyId key : held_.missed_releases(GetTickCount64(), system_holds)) keys.push_back({key, false});
        return deliver(std::move(keys));
    }

    // True while a later tick may still have something to deliver: a Ctrl press waiting for its
    // partner, or a held modifier whose release may be missed.
    bool busy() const override { return translator_.holding_back() || held_.any(); }

    std::function<void()> on_session_left() override {
        std::vector<TranslatedKey> keys;
        if (auto ctrl = translator_.flush()) keys.push_back(*ctrl);
        for (KeyId key : held_.release_all()) keys.push_back({key, false});
        return deliver(std::move(keys));
    }

  private:
    std::function<void()> deliver(std::vector<TranslatedKey> keys) {
        if (keys.empty()) return {};
        const auto now = GetTickCount64();
        // Recorded here rather than in the returned function, so held_ is up to date before the
        // next event, whenever the callbacks run. For releases that came from held_ itself this
        // changes nothing, as those keys are already gone from it.
        for (const auto& k : keys) held_.note(k.key, k.pressed, now);
        // The keys move into the function, but the callback is reached through `this`: the
        // function must not outlive this object.
        return [this, keys = std::move(keys)] {
            for (const auto& k : keys) callback_(k.key, k.pressed);
        };
    }

    const KeyCallback callback_;
    KeyTranslator translator_;
    HeldModifiers held_;
};

class MouseEvents : public HookEvents {
  public:
    explicit MouseEvents(MouseCallback callback) : callback_(std::move(callback)) {}

    std::function<void()> on_event(WPARAM message, LPARAM data) override {
        const auto click = click_of(message);
        if (!click) return {};
        const auto& event = *reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
        if (is_own_input(event.flags & LLMHF_INJECTED, event.dwExtraInfo)) return {};
        // Position and button are copied out, because the hook's structure is not to be read once
        // the event has been handled.
        return [this, x = event.pt.x, y = event.pt.y, c = *click] { callback_(x, y, c.button, c.pressed); };
    }

  private:
    const MouseCallback callback_;
};

}  // namespace

std::unique_ptr<InputListener> start_keyboard_hook(KeyCallback callback) {
    return LowLevelHook::start(WH_KEYBOARD_LL, std::make_unique<KeyboardEvents>(std::move(callback)));
}

std::unique_ptr<InputListener> start_mouse_hook(MouseCallback callback) {
    return LowLevelHook::start(WH_MOUSE_LL, std::make_unique<MouseEvents>(std::move(callback)));
}

}  // namespace mirla::win32
