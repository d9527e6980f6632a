#include "platform/win32/send_input_synthesiser.h"

#include <array>
#include <cctype>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/win32/foreground_process.h"
#include "platform/win32/integrity_level.h"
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
// SendInput returns once the keys are queued, not once the target has read the clipboard; applications
// answer a paste key within this time, after which the user's own clipboard goes back.
constexpr auto kPasteServeWait = 300ms;

// Scan codes of the foreground window's keyboard layout: a terminal or remote-desktop client reads
// the scan code rather than the virtual key, and the layout of this worker thread may be another one.
HKL foreground_layout() {
    const HWND window = GetForegroundWindow();
    return GetKeyboardLayout(window ? GetWindowThreadProcessId(window, nullptr) : 0);
}

INPUT key_input(WORD vk, bool pressed, HKL layout) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, layout));
    input.ki.dwFlags = pressed ? 0 : KEYEVENTF_KEYUP;
    const bool extended =
        vk == VK_INSERT || vk == VK_RCONTROL || vk == VK_RMENU || vk == VK_LWIN || vk == VK_RWIN;
    if (extended) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    input.ki.dwExtraInfo = kOwnInputMarker;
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

// The keys of one insertion, sent as one SendInput block that other input cannot interleave.
class KeyBlock {
  public:
    KeyBlock() : layout_(foreground_layout()) {}
    void key(WORD vk, bool pressed) { inputs_.push_back(key_input(vk, pressed, layout_)); }
    void tap(WORD vk) {
        key(vk, true);
        key(vk, false);
    }
    void unit(wchar_t unit) {
        inputs_.push_back(unicode_input(unit, true));
        inputs_.push_back(unicode_input(unit, false));
    }
    // Delivered when the system took every event. A partial count means it blocked the rest (UIPI, or
    // another program blocking input).
    KeysOutcome send() {
        if (inputs_.empty()) return KeysOutcome::delivered;
        const UINT taken = SendInput(static_cast<UINT>(inputs_.size()), inputs_.data(), sizeof(INPUT));
        if (taken == inputs_.size()) return KeysOutcome::delivered;
        log_line("[!] toetsen: " + std::to_string(taken) + " van " + std::to_string(inputs_.size()) +
                 " aangenomen: " + error_text(GetLastError()));
        return KeysOutcome::refused;
    }

  private:
    HKL layout_;
    std::vector<INPUT> inputs_;
};

std::vector<WORD> held_modifiers() {
    std::vector<WORD> held;
    for (WORD vk : kModifiers) {
        if (GetAsyncKeyState(vk) & 0x8000) held.push_back(vk);
    }
    return held;
}

// The modifiers the user still holds once the wait is over; they are released before the keys and
// pressed again after them, all marked as the client's own: the user still holds them, so a second
// dictation held meanwhile goes on, and the system's key state stays what the hands on the keyboard say.
std::vector<WORD> wait_for_held_modifiers() {
    const auto deadline = std::chrono::steady_clock::now() + kModifierReleaseWait;
    auto held = held_modifiers();
    while (!held.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        held = held_modifiers();
    }
    return held;
}

// Sends `keys` with the modifiers still held lifted around them, unless the foreground window would
// drop them.
template <typename AddKeys>
KeysOutcome send_keys(AddKeys add_keys) {
    const auto own = own_input_rights();
    if (own && input_is_blocked(*own, foreground_integrity_level())) return KeysOutcome::refused_elevated;
    const auto held = wait_for_held_modifiers();
    KeyBlock block;
    if (!held.empty()) {
        block.tap(kUnassignedKey);
        for (WORD vk : held) block.key(vk, false);
    }
    add_keys(block);
    if (!held.empty()) {
        for (WORD vk : held) block.key(vk, true);
        block.tap(kUnassignedKey);  // the user's own release that follows is then no lone one either
    }
    return block.send();
}

std::vector<WORD> paste_chord(PasteMethod method) {
    switch (method) {
        case PasteMethod::ctrl_shift_v:
            return {VK_CONTROL, VK_SHIFT, 'V'};
        case PasteMethod::shift_insert:
            return {VK_SHIFT, VK_INSERT};
        default:
            return {VK_CONTROL, 'V'};
    }
}

}  // namespace

std::vector<std::string> paste_table_names(const std::string& executable) {
    std::vector<std::string> names{executable};
    constexpr std::string_view suffix = ".exe";
    if (executable.size() > suffix.size()) {
        std::string tail = executable.substr(executable.size() - suffix.size());
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == suffix) names.push_back(executable.substr(0, executable.size() - suffix.size()));
    }
    return names;
}

KeysOutcome SendInputSynthesiser::paste_shortcut() {
    try {
        const PasteOptions options = paste_->options();
        const PasteMethod method =
            paste_method_for(paste_table_names(foreground_process_name()), options.per_app);
        KeysOutcome outcome;
        if (method == PasteMethod::type) {
            outcome = type_text(paste_->last_text());
        } else {
            const std::vector<WORD> chord = paste_chord(method);
            outcome = send_keys([&chord](KeyBlock& block) {
                for (WORD vk : chord) block.key(vk, true);
                for (auto it = chord.rbegin(); it != chord.rend(); ++it) block.key(*it, false);
            });
            if (outcome == KeysOutcome::delivered && options.restore_clipboard) {
                std::this_thread::sleep_for(kPasteServeWait);
            }
        }
        // Keys that were refused leave the dictation on the clipboard: the user is told it is there.
        if (outcome == KeysOutcome::delivered) keeper_->put_back_old();
        return outcome;
    } catch (const std::exception& e) {
        log_line(std::string("[!] toetsen: ") + e.what());
        return KeysOutcome::refused;
    }
}

KeysOutcome SendInputSynthesiser::type_text(const std::string& utf8) {
    try {
        const std::wstring text = widen(utf8);
        if (text.empty()) return KeysOutcome::delivered;
        return send_keys([&text](KeyBlock& block) {
            for (std::size_t i = 0; i < text.size(); ++i) {
                const wchar_t unit = text[i];
                if (unit == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                    continue;  // CR LF is one line end
                if (unit == L'\n' || unit == L'\r') {
                    block.tap(VK_RETURN);
                } else if (unit == L'\t') {
                    block.tap(VK_TAB);
                } else {
                    block.unit(unit);
                }
            }
        });
    } catch (const std::exception& e) {
        log_line(std::string("[!] toetsen: ") + e.what());
        return KeysOutcome::refused;
    }
}

}  // namespace mirla::win32
