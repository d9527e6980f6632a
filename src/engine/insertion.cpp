#include <QString>
#include <chrono>
#include <thread>

#include "core/log.h"
#include "engine/engine.h"

namespace mirla {
namespace {

constexpr auto CLIPBOARD_SETTLE = std::chrono::milliseconds(30);
constexpr auto REPASTE_DELAY = std::chrono::milliseconds(150);

bool starts_with_white_space(const std::string& text) {
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return !q.isEmpty() && q.at(0).isSpace();
}

// What the user is told when the focused application did not receive a text.
std::string refusal_message(KeysOutcome outcome, bool on_clipboard) {
    const std::string what = outcome == KeysOutcome::refused_elevated
                                 ? "Kon de tekst niet invoegen in een venster met beheerdersrechten"
                                 : "Kon de tekst niet invoegen";
    return what +
           (on_clipboard ? "; de tekst staat op het klembord." : "; ook het klembord was niet beschikbaar.");
}

}  // namespace

bool Engine::_put_text(const std::string& text) {
    bool on_clipboard = false;
    KeysOutcome outcome;
    if (settings_.fixed().INSERT_MODE == "paste" && desktop_.set_clipboard(text)) {
        on_clipboard = true;
        // The target application must see the new clipboard content before the shortcut arrives.
        std::this_thread::sleep_for(CLIPBOARD_SETTLE);
        outcome = controller->paste_shortcut();
    } else {
        outcome = controller->type_text(text);
    }
    if (outcome == KeysOutcome::delivered) return true;
    // Refused keys vanish without a trace in the target: the clipboard keeps the words for the user.
    if (!on_clipboard) on_clipboard = desktop_.set_clipboard(text);
    const std::string message = refusal_message(outcome, on_clipboard);
    log_line("[!!] " + message);
    TextCallback tell;
    {
        std::lock_guard guard(results_mutex);
        tell = on_error;
    }
    if (tell) tell(message);
    return false;
}

void Engine::_insert(const std::string& text) {
    const ResolvedSettings& s = settings_.fixed();
    const bool space = s.AUTO_SPACE && !text.empty() && !starts_with_white_space(text) && _has_inserted &&
                       !_moved.load() && clock_() - _last_insert < s.AUTO_SPACE_WINDOW;
    const std::string inserted = space ? " " + text : text;
    const bool delivered = _put_text(inserted);
    _last_insert = clock_();
    _has_inserted = true;
    _moved = false;
    // A field that refused the text holds none of it: reading it back would send the user's own words.
    if (delivered && settings_.teruglees()) {
        std::lock_guard guard(teruglees_mutex);
        teruglees_tekst = inserted;
    }
}

void Engine::repaste(const std::string& text) {
    if (text.empty()) return;
    try {
        std::thread([this, text] {
            std::this_thread::sleep_for(REPASTE_DELAY);
            std::lock_guard guard(type_lock);
            _put_text(text);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the text stays in the menu for another try.
    }
}

}  // namespace mirla
