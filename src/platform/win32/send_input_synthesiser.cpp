#include "platform/win32/send_input_synthesiser.h"

#include <array>
#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "platform/win32/own_input_marker.h"
#include "platform/win32/win_error.h"

namespace mirla::win32 {
namespace {

using namespace std::chrono_literals;

// A hotkey modifier that the user still holds turns the keys sent here into other shortcuts (Shift+Ctrl+V,
// Alt+characters). The engine inserts after the hotkey's release, so the other modifier is usually let go
// within this time.
constexpr auto kModifierReleaseWait = 500ms;
constexpr std::array<WORD, 8> kModifiers = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                                            VK_LMENU,  VK_RMENU,  VK_LWIN,     VK_RWIN};
// A virtual key that no layout assigns; tapped before the releases, it keeps a lone release of Alt from
// opening the target's menu bar and one of the Windows key from opening the Start menu.
constexpr WORD kUnassignedKey = 0xE8;

INPUT key_input(WORD vk, bool pressed, ULONG_PTR extra_info = kOwnInputMarker) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    // Some applications (terminals, remote-desktop clients) read the scan code rather than the virtual key.
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = pressed ? 0 : KEYEVENTF_KEYUP;
    const bool extended = vk == VK_RCONTROL || vk == VK_RMENU || vk == VK_LWIN || vk == VK_RWIN;
    if (extended) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    input.ki.dwExtraInfo = extra_info;
    return input;
}

INPUT unicode_input(wchar_t unit, bool pressed) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = 0;
    input.ki.wScan = unit;
    input.ki.dwFlags = KEYEVENTF_UNICODE | (pressed ? 0 : KEYEVENTF_KEYUP);
    input.ki.dwExtraInfo = kOwnInputMarker;
    return input;
}

void tap(std::vector<INPUT>& inputs, WORD vk) {
    inputs.push_back(key_input(vk, true));
    inputs.push_back(key_input(vk, false));
}

std::vector<WORD> held_modifiers() {
    std::vector<WORD> held;
    for (WORD vk : kModifiers) {
        if (GetAsyncKeyState(vk) & 0x8000) held.push_back(vk);
    }
    return held;
}

// SendInput inserts the events as one block that other input cannot interleave. A partial result means
// the system blocked the rest (UIPI: a target running with higher rights); nothing more can be done.
void send(std::vector<INPUT>& inputs) {
    if (!inputs.empty()) SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The releases carry no marker: they end presses that were not the client's, and the listeners must
// learn that those keys are up now.
void release_held_modifiers() {
    const auto deadline = std::chrono::steady_clock::now() + kModifierReleaseWait;
    auto held = held_modifiers();
    while (!held.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        held = held_modifiers();
    }
    if (held.empty()) return;
    std::vector<INPUT> inputs;
    tap(inputs, kUnassignedKey);
    for (WORD vk : held) inputs.push_back(key_input(vk, false, 0));
    send(inputs);
}

void add_unit(std::vector<INPUT>& inputs, wchar_t unit) {
    inputs.push_back(unicode_input(unit, true));
    inputs.push_back(unicode_input(unit, false));
}

}  // namespace

void SendInputSynthesiser::paste_shortcut() {
    try {
        release_held_modifiers();
        std::vector<INPUT> inputs = {key_input(VK_CONTROL, true), key_input('V', true), key_input('V', false),
                                     key_input(VK_CONTROL, false)};
        send(inputs);
    } catch (const std::exception& e) {
        log_line(std::string("[!] toetsen: ") + e.what());
    }
}

void SendInputSynthesiser::type_text(const std::string& utf8) {
    try {
        const std::wstring text = widen(utf8);
        if (text.empty()) return;
        release_held_modifiers();
        std::vector<INPUT> inputs;
        inputs.reserve(text.size() * 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const wchar_t unit = text[i];
            if (unit == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                continue;  // CR LF is one line end
            if (unit == L'\n' || unit == L'\r') {
                tap(inputs, VK_RETURN);
            } else if (unit == L'\t') {
                tap(inputs, VK_TAB);
            } else {
                add_unit(inputs, unit);
            }
        }
        send(inputs);
    } catch (const std::exception& e) {
        log_line(std::string("[!] toetsen: ") + e.what());
    }
}

}  // namespace mirla::win32
