#include "platform/x11/xtest_synthesiser.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/x11/code_points.h"
#include "platform/x11/foreground_process.h"
#include "platform/x11/selection_fetches.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;

// A client reads a changed keyboard map only after it has fetched the new map in answer to the
// server's notice; keys that arrive sooner come out as the old symbol, or as nothing. Applications were
// seen to need 80 to 100 ms; a small Qt window on an idle Xvfb lost every borrowed character at 5 ms and
// none at 30 ms, so this leaves room for a busy or slower application.
constexpr auto kRemapSettle = 100ms;
// A hotkey modifier that the user still holds turns typed keys into shortcuts ("abc" becomes "ABC" under
// Shift). The engine inserts after the hotkey's release, so the other modifier is usually let go within
// this time.
constexpr auto kModifierReleaseWait = 500ms;
// An application fetches the pasted text when it gets to the key, asynchronously; a paste right behind
// this one (a second dictation, a repaste) would replace the text before it was fetched, and xterm was
// seen to paste the second text twice. An application that does not paste answers never: bounded.
constexpr auto kFetchWait = 500ms;

struct KeyPlace {
    unsigned keycode = 0;
    bool shifted = false;
};

unsigned long keysym_for(char32_t cp) {
    if (cp == U'\n') return XK_Return;
    if (cp == U'\t') return XK_Tab;
    if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
    return 0x01000000 | cp;
}

// The inverse of keysym_for, for the keysyms that name one Unicode character without a table.
char32_t code_point_of(KeySym sym) {
    if (sym == XK_Return) return U'\n';
    if (sym == XK_Tab) return U'\t';
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return static_cast<char32_t>(sym);
    if (sym >= 0x01000100 && sym <= 0x0110ffff) return static_cast<char32_t>(sym - 0x01000000);
    return 0;
}

// The server's keyboard map as it stands: where each character can be typed and which keycodes have
// no symbol at all.
struct KeyboardMap {
    std::map<char32_t, KeyPlace> places;
    std::vector<unsigned> spare;
};

KeyboardMap read_keyboard_map(Display* display) {
    int min_code = 0, max_code = 0, per = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    KeySym* syms =
        XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
    KeyboardMap map;
    if (!syms) return map;
    for (int code = min_code; code <= max_code; ++code) {
        const KeySym* row = syms + (code - min_code) * per;
        if (std::all_of(row, row + per, [](KeySym s) { return s == NoSymbol; })) {
            map.spare.push_back(static_cast<unsigned>(code));
            continue;
        }
        for (int level = std::min(per, 2) - 1; level >= 0; --level) {
            const char32_t cp = code_point_of(row[level]);
            auto& place = map.places[cp];
            if (cp && (place.keycode == 0 || (place.shifted && level == 0))) {
                place = {static_cast<unsigned>(code), level == 1};
            }
        }
    }
    map.places.erase(0);
    XFree(syms);
    return map;
}

bool caps_lock_on(Display* display) {
    XkbStateRec state{};
    return XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
}

// Maps each keycode in `codes` to one keysym on both levels, so that a held Shift cannot change it.
void remap(Display* display, const std::vector<std::pair<unsigned, unsigned long>>& codes) {
    for (const auto& [code, sym] : codes) {
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(display, static_cast<int>(code), 2, both, 1);
    }
    XSync(display, False);
}

std::vector<KeyCode> held_keycodes(Display* display, const std::vector<KeyCode>& candidates) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::vector<KeyCode> held;
    for (KeyCode code : candidates) {
        if (keys[code / 8] & (1 << (code % 8))) held.push_back(code);
    }
    return held;
}

std::vector<KeyCode> modifier_keycodes(Display* display) {
    std::vector<KeyCode> codes;
    XModifierKeymap* mods = XGetModifierMapping(display);
    if (!mods) return codes;
    for (int i = 0; i < 8 * mods->max_keypermod; ++i) {
        if (mods->modifiermap[i]) codes.push_back(mods->modifiermap[i]);
    }
    XFreeModifiermap(mods);
    return codes;
}

}  // namespace

XTestSynthesiser::XTestSynthesiser(XDisplay display, std::shared_ptr<OwnKeyLedger> ledger,
                                   std::shared_ptr<const PasteContext> paste)
    : display_(std::move(display)), ledger_(std::move(ledger)), paste_(std::move(paste)) {}

void XTestSynthesiser::send(unsigned keycode, bool pressed) {
    ledger_->announce(keycode, pressed);
    XTestFakeKeyEvent(display_.get(), keycode, pressed ? True : False, CurrentTime);
}

void XTestSynthesiser::tap(unsigned keycode, bool with_shift) {
    const unsigned shift = XKeysymToKeycode(display_.get(), XK_Shift_L);
    if (with_shift) send(shift, true);
    send(keycode, true);
    send(keycode, false);
    if (with_shift) send(shift, false);
}

// An XTest release ends the key's press for the core keyboard, whichever device holds it (a hardware
// keyboard, another XTest user), so applications see the following keys unmodified. These releases are
// not announced: they end a press that was not the client's, and the listeners must learn that the key
// is up now. The hardware device still holds the key; its own release later is harmless.
void XTestSynthesiser::release_held_modifiers() {
    Display* display = display_.get();
    const std::vector<KeyCode> modifiers = modifier_keycodes(display);
    const auto deadline = std::chrono::steady_clock::now() + kModifierReleaseWait;
    auto held = held_keycodes(display, modifiers);
    while (!held.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        held = held_keycodes(display, modifiers);
    }
    for (KeyCode code : held) XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

KeysOutcome XTestSynthesiser::paste_shortcut() {
    if (!display_) return KeysOutcome::refused;
    Display* display = display_.get();
    const PasteMethod method = paste_method_for(foreground_app_names(display), paste_->options().per_app);
    if (method == PasteMethod::type) return type_text(paste_->last_text());
    release_held_modifiers();
    std::vector<unsigned long> chord;
    switch (method) {
        case PasteMethod::ctrl_shift_v:
            chord = {XK_Control_L, XK_Shift_L, XK_v};
            break;
        case PasteMethod::shift_insert:
            chord = {XK_Shift_L, XK_Insert};
            break;
        default:
            chord = {XK_Control_L, XK_v};
            break;
    }
    std::vector<unsigned> codes;
    for (const unsigned long sym : chord) codes.push_back(XKeysymToKeycode(display, sym));
    const std::uint64_t fetched_before = selection_fetches();
    for (const unsigned code : codes) send(code, true);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) send(*it, false);
    XSync(display, False);
    const auto deadline = std::chrono::steady_clock::now() + kFetchWait;
    while (selection_fetches() == fetched_before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    return KeysOutcome::delivered;
}

KeysOutcome XTestSynthesiser::type_text(const std::string& utf8) {
    if (!display_) return KeysOutcome::refused;
    if (utf8.empty()) return KeysOutcome::delivered;
    Display* display = display_.get();
    release_held_modifiers();
    const std::u32string all = code_points_of(utf8);
    const KeyboardMap map = read_keyboard_map(display);
    // Caps Lock would turn every letter into its capital, those of borrowed keycodes included: it is
    // switched off for the typing and on again after it.
    const bool caps = caps_lock_on(display);
    const unsigned caps_key = XKeysymToKeycode(display, XK_Caps_Lock);
    if (caps && caps_key) tap(caps_key, false);
    auto direct = [&](char32_t cp) -> const KeyPlace* {
        const auto it = map.places.find(cp);
        return it == map.places.end() ? nullptr : &it->second;
    };

    // A run of text at a time: as many different unmapped characters as there are spare keycodes are
    // mapped together, so the target's wait is paid once per run instead of once per character.
    std::size_t begin = 0;
    while (begin < all.size()) {
        std::map<char32_t, unsigned> borrowed;
        std::size_t end = begin;
        for (; end < all.size(); ++end) {
            const char32_t cp = all[end];
            if (cp < 0x20 && cp != U'\n' && cp != U'\t') continue;
            if (direct(cp) || borrowed.count(cp)) continue;
            if (borrowed.size() == map.spare.size()) break;
            borrowed.emplace(cp, map.spare[borrowed.size()]);
        }
        if (map.spare.empty() && end == begin) ++end;  // a character nothing can type is skipped

        std::vector<std::pair<unsigned, unsigned long>> mapping;
        for (const auto& [cp, code] : borrowed) mapping.emplace_back(code, keysym_for(cp));
        if (!mapping.empty()) {
            remap(display, mapping);
            std::this_thread::sleep_for(kRemapSettle);
        }
        for (std::size_t i = begin; i < end; ++i) {
            const char32_t cp = all[i];
            if (const KeyPlace* place = direct(cp)) {
                tap(place->keycode, place->shifted);
            } else if (const auto it = borrowed.find(cp); it != borrowed.end()) {
                tap(it->second, false);
            }
        }
        XSync(display, False);
        if (!mapping.empty()) {
            std::this_thread::sleep_for(kRemapSettle);
            for (auto& entry : mapping) entry.second = NoSymbol;
            remap(display, mapping);
        }
        begin = end;
    }
    if (caps && caps_key) tap(caps_key, false);
    XSync(display, False);
    return KeysOutcome::delivered;
}

}  // namespace mirla
