#include "shared/streamed_body.h"

#include <algorithm>
#include <cstring>

namespace mirla {

void StreamedBody::append(std::string_view bytes) {
    std::lock_guard guard(mutex_);
    if (ended_ || abandoned_ || closed_ || bytes.empty()) return;
    // Compacts once the sent part outweighs what waits, so the buffer stays the size of the backlog.
    if (taken_ > 0 && taken_ >= pending_.size() - taken_) {
        pending_.erase(0, taken_);
        taken_ = 0;
    }
    pending_.append(bytes);
    wake_locked();
}

void StreamedBody::end() {
    std::lock_guard guard(mutex_);
    if (abandoned_) return;
    ended_ = true;
    wake_locked();
}

void StreamedBody::abandon() {
    std::lock_guard guard(mutex_);
    if (closed_) return;
    abandoned_ = true;
    wake_locked();
}

bool StreamedBody::wait_for_data() {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return abandoned_ || ended_ || pending_.size() > taken_; });
    return !abandoned_;
}

StreamedBody::Take StreamedBody::take(char* buffer, std::size_t room, std::size_t& copied) {
    std::lock_guard guard(mutex_);
    copied = 0;
    if (abandoned_) return Take::abandoned;
    if (pending_.size() > taken_) {
        copied = std::min(room, pending_.size() - taken_);
        std::memcpy(buffer, pending_.data() + taken_, copied);
        taken_ += copied;
        return Take::bytes;
    }
    return ended_ ? Take::ended : Take::paused;
}

bool StreamedBody::has_news() {
    std::lock_guard guard(mutex_);
    return abandoned_ || ended_ || pending_.size() > taken_;
}

bool StreamedBody::abandoned() {
    std::lock_guard guard(mutex_);
    return abandoned_;
}

void StreamedBody::set_waker(std::function<void()> waker) {
    std::lock_guard guard(mutex_);
    waker_ = std::move(waker);
}

void StreamedBody::close() {
    std::lock_guard guard(mutex_);
    closed_ = true;
    pending_.clear();
    taken_ = 0;
}

void StreamedBody::wake_locked() {
    changed_.notify_all();
    if (waker_) waker_();
}

}  // namespace mirla
