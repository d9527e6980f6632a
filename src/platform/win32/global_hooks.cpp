#include "platform/win32/global_hooks.h"

#include <functional>
#include <optional>

#include "platform/win32/key_translation.h"
#include "platform/win32/low_level_hook.h"
#include "platform/win32/own_input_marker.h"

namespace mirla::win32 {
namespace {

struct Click {
    MouseButton button;
    bool pressed;
};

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

}  // namespace

std::unique_ptr<InputListener> start_keyboard_hook(KeyCallback callback) {
    // Only the hook thread touches the translator.
    return LowLevelHook::start(WH_KEYBOARD_LL,
                               [callback = std::move(callback), translator = KeyTranslator{}](
                                   WPARAM message, LPARAM data) mutable -> std::function<void()> {
                                   const auto& event = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
                                   if (is_own_input(event.flags & LLKHF_INJECTED, event.dwExtraInfo))
                                       return {};
                                   const bool pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
                                   const auto key = translator.translate(
                                       event.vkCode, event.scanCode, event.flags & LLKHF_EXTENDED, pressed);
                                   if (!key) return {};
                                   return [&callback, key = *key, pressed] { callback(key, pressed); };
                               });
}

std::unique_ptr<InputListener> start_mouse_hook(MouseCallback callback) {
    return LowLevelHook::start(
        WH_MOUSE_LL, [callback = std::move(callback)](WPARAM message, LPARAM data) -> std::function<void()> {
            const auto click = click_of(message);
            if (!click) return {};
            const auto& event = *reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
            if (is_own_input(event.flags & LLMHF_INJECTED, event.dwExtraInfo)) return {};
            return [&callback, x = event.pt.x, y = event.pt.y, c = *click] {
                callback(x, y, c.button, c.pressed);
            };
        });
}

}  // namespace mirla::win32
