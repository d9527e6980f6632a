/*
 * Keeps a list of modifiers believed down, each with the time it was last heard, in the order of
 * their presses. Presses add or refresh an entry and releases remove it; the two release methods
 * remove entries themselves and return their keys for the caller to report.
 */
#include "platform/win32/held_modifiers.h"

#include <algorithm>

namespace mirla::win32 {
namespace {

bool is_modifier(KeyId key) {
    switch (key) {
        case KeyId::LeftCtrl:
        case KeyId::RightCtrl:
        case KeyId::LeftShift:
        case KeyId::RightShift:
        case KeyId::LeftAlt:
        case KeyId::RightAlt:
        case KeyId::AltGr:
            return true;
        default:
            return false;
    }
}

}  // namespace

void HeldModifiers::note(KeyId key, bool pressed, std::uint64_t now_ms) {
    if (!is_modifier(key)) return;
    // A key has at most one entry, so an autorepeat does not lead to a second release later.
    const auto found = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.key == key; });
    if (!pressed) {
        if (found != held_.end()) held_.erase(found);
    } else if (found != held_.end()) {
        found->last_heard_ms = now_ms;  // autorepeat
    } else {
        held_.push_back({key, now_ms});
    }
}

void HeldModifiers::heard(KeyId key, std::uint64_t now_ms) {
    for (auto& h : held_) {
        if (h.key == key) h.last_heard_ms = now_ms;
    }
}

std::vector<KeyId> HeldModifiers::missed_releases(std::uint64_t now_ms,
                                                  const std::function<bool(KeyId)>& is_down) {
    std::vector<KeyId> missed;
    std::erase_if(held_, [&](const Held& h) {
        // Heard at 1000, a key is kept at 1099 without asking; from 1100 on `is_down` decides.
        // `now_ms` must not lie before the recorded time, as the unsigned difference would wrap.
        const bool lost = now_ms - h.last_heard_ms >= kQuietMs && !is_down(h.key);
        if (lost) missed.push_back(h.key);
        return lost;
    });
    return missed;
}

std::vector<KeyId> HeldModifiers::release_all() {
    std::vector<KeyId> all;
    for (const auto& h : held_) all.push_back(h.key);
    held_.clear();
    return all;
}

}  // namespace mirla::win32
