#include <QString>
#include <chrono>
#include <thread>

#include "core/log.h"
#include "engine/engine.h"

namespace mirla {
namespace {

constexpr auto CLIPBOARD_SETTLE = std::chrono::milliseconds(30);
constexpr auto REPASTE_DELAY = std::chrono::milliseconds(150);
// A window manager hands the focus over within a few frames; a window that has not got it by then is
// held back by something the user has to see to.
constexpr auto FOCUS_BACK_WAIT = std::chrono::seconds(2);

bool starts_with_white_space(const std::string& text) {
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return !q.isEmpty() && q.at(0).isSpace();
}

// What the user is told when a text did not reach its application: `what` happened, and where the text is.
std::string not_inserted_message(const std::string& what, bool on_clipboard) {
    return what +
           (on_clipboard ? "; de tekst staat op het klembord." : "; ook het klembord was niet beschikbaar.");
}

std::string refusal_message(KeysOutcome outcome, bool on_clipboard) {
    return not_inserted_message(outcome == KeysOutcome::refused_elevated
                                    ? "Kon de tekst niet invoegen in een venster met beheerdersrechten"
                                    : "Kon de tekst niet invoegen",
                                on_clipboard);
}

}  // namespace

bool Engine::_put_text(const std::string& text) {
    bool on_clipboard = false;
    KeysOutcome outcome;
    if (settings_.fixed().INSERT_MODE == "paste" && desktop_.set_clipboard(text)) {
        on_clipboard = true;
        // The target application must see the new clipboard content before the shortcut arrives.
        std::this_thread::sleep_for(CLIPBOARD_SETTLE);
        _keys_at = std::chrono::steady_clock::now();
        outcome = controller->paste_shortcut();
    } else {
        _keys_at = std::chrono::steady_clock::now();
        outcome = controller->type_text(text);
    }
    if (outcome == KeysOutcome::delivered) return true;
    // Refused keys vanish without a trace in the target: the clipboard keeps the words for the user.
    if (!on_clipboard) on_clipboard = desktop_.set_clipboard(text);
    _tell(refusal_message(outcome, on_clipboard));
    return false;
}

void Engine::_tell(const std::string& message) {
    log_line("[!!] " + message);
    TextCallback tell;
    {
        std::lock_guard guard(results_mutex);
        tell = on_error;
    }
    if (tell) tell(message);
}

void Engine::text_not_arrived(const InsertedText& inserted) {
    const bool on_clipboard = desktop_.keep_on_clipboard(inserted.text);
    const std::string where = inserted.target_app.empty() ? "het programma" : inserted.target_app;
    _tell("De tekst is niet aangekomen in " + where +
          (on_clipboard ? "; hij staat op het klembord, Ctrl+V plakt hem."
                        : "; ook het klembord was niet beschikbaar."));
}

void Engine::_insert(const std::string& text, const std::string& target_app) {
    const ResolvedSettings& s = settings_.fixed();
    const bool space = s.AUTO_SPACE && !text.empty() && !starts_with_white_space(text) && _has_inserted &&
                       !_moved.load() && clock_() - _last_insert < s.AUTO_SPACE_WINDOW;
    const std::string inserted = space ? " " + text : text;
    const bool delivered = _put_text(inserted);
    if (delivered) {
        InsertedCallback check;
        {
            std::lock_guard guard(results_mutex);
            check = on_inserted;
        }
        if (check) check(InsertedText{inserted, target_app, _keys_at});
    }
    _last_insert = clock_();
    _has_inserted = true;
    _moved = false;
    // A field that refused the text holds none of it: reading it back would send the user's own words.
    if (delivered && settings_.teruglees()) {
        std::lock_guard guard(teruglees_mutex);
        teruglees_tekst = inserted;
    }
}

void Engine::repaste(const std::string& text, std::optional<WindowRef> focus_back) {
    if (text.empty()) return;
    try {
        std::thread([this, text, focus_back] {
            std::this_thread::sleep_for(REPASTE_DELAY);
            // Keys sent while no window has the focus, or another one, would be lost or land elsewhere.
            if (focus_back && !desktop_.give_focus(*focus_back, FOCUS_BACK_WAIT)) {
                _tell(not_inserted_message("Kon het venster van daarnet niet terugvinden",
                                           desktop_.set_clipboard(text)));
                return;
            }
            std::lock_guard guard(type_lock);
            _put_text(text);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the text stays in the menu for another try.
    }
}

}  // namespace mirla
