#include <QString>
#include <chrono>
#include <thread>

#include "engine/engine.h"

namespace mirla {
namespace {

constexpr auto CLIPBOARD_SETTLE = std::chrono::milliseconds(30);
constexpr auto REPASTE_DELAY = std::chrono::milliseconds(150);

bool starts_with_white_space(const std::string& text) {
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return !q.isEmpty() && q.at(0).isSpace();
}

}  // namespace

void Engine::_put_text(const std::string& text) {
    if (settings_.fixed().INSERT_MODE == "paste" && desktop_.set_clipboard(text)) {
        // The target application must see the new clipboard content before the shortcut arrives.
        std::this_thread::sleep_for(CLIPBOARD_SETTLE);
        controller->paste_shortcut();
    } else {
        controller->type_text(text);
    }
}

void Engine::_insert(const std::string& text) {
    const ResolvedSettings& s = settings_.fixed();
    const bool space = s.AUTO_SPACE && !text.empty() && !starts_with_white_space(text) && _has_inserted &&
                       !_moved.load() && clock_() - _last_insert < s.AUTO_SPACE_WINDOW;
    const std::string inserted = space ? " " + text : text;
    _put_text(inserted);
    _last_insert = clock_();
    _has_inserted = true;
    _moved = false;
    if (settings_.teruglees()) {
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
