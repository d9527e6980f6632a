/*
 * Keeps a queue of announced key events for each listener, so that one listener's claim leaves the
 * others' copies in place. The ledger holds weak pointers: a listener that lets go of its
 * subscription simply stops receiving. announce locks the ledger first and then each queue, an
 * order to keep.
 */
#include "platform/x11/own_key_ledger.h"

#include <algorithm>

namespace mirla {

bool OwnKeyLedger::Subscription::claim(unsigned keycode, bool pressed, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    while (!entries_.empty() && entries_.front().expires <= now) entries_.pop_front();
    const auto match = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.keycode == keycode && e.pressed == pressed;
    });
    if (match == entries_.end()) return false;
    // Spends one entry only: two identical announcements answer two claims, and a third returns
    // false.
    entries_.erase(match);
    return true;
}

std::shared_ptr<OwnKeyLedger::Subscription> OwnKeyLedger::subscribe() {
    auto subscription = std::make_shared<Subscription>();
    std::lock_guard lock(mutex_);
    std::erase_if(subscriptions_, [](const auto& s) { return s.expired(); });
    subscriptions_.push_back(subscription);
    return subscription;
}

void OwnKeyLedger::announce(unsigned keycode, bool pressed, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    for (const auto& weak : subscriptions_) {
        if (const auto subscription = weak.lock()) {
            std::lock_guard entries_lock(subscription->mutex_);
            subscription->entries_.push_back({keycode, pressed, now + kKeepFor});
        }
    }
}

}  // namespace mirla
