/*
 * Passes captured samples into a body as raw bytes and hands one outcome from thread to thread.
 * `feed_mutex_` puts feeding and ending in order, and `outcome_mutex_` guards the outcome
 * separately.
 */
#include "engine/live_stream.h"

#include <bit>
#include <string_view>

namespace mirla {
namespace {

// The samples as the wire wants them, signed 16-bit little-endian: their own bytes in memory.
std::string_view wire_bytes(std::span<const std::int16_t> samples) {
    static_assert(std::endian::native == std::endian::little);
    return {reinterpret_cast<const char*>(samples.data()), samples.size_bytes()};
}

}  // namespace

void LiveStream::feed(std::span<const std::int16_t> block) {
    std::lock_guard guard(feed_mutex_);
    if (finished_) return;
    body_.append(wire_bytes(block));
    fed_ += block.size();
}

void LiveStream::finish(const std::vector<std::int16_t>& whole) {
    std::lock_guard guard(feed_mutex_);
    finished_ = true;
    // With 1,000 samples kept and 896 fed, the last 104 go out here; the comparison also keeps
    // subspan within range.
    if (fed_ < whole.size()) body_.append(wire_bytes(std::span(whole).subspan(fed_)));
    body_.end();
}

void LiveStream::abandon() {
    std::lock_guard guard(feed_mutex_);
    finished_ = true;
    body_.abandon();
}

void LiveStream::settle(Outcome outcome) {
    {
        std::lock_guard guard(outcome_mutex_);
        outcome_ = std::move(outcome);
    }
    settled_.notify_all();
}

LiveStream::Outcome LiveStream::wait() {
    std::unique_lock guard(outcome_mutex_);
    // The predicate lets a worker that arrives after settle() return at once, and ignores spurious
    // wake-ups.
    settled_.wait(guard, [&] { return outcome_.has_value(); });
    return *outcome_;
}

}  // namespace mirla
