#include "platform/win32/hook_silence_watch.h"

namespace mirla::win32 {
namespace {

// Whether tick `a` comes after tick `b`, across the wrap of the counter.
bool after(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

}  // namespace

bool HookSilenceWatch::missed_input(std::uint32_t last_input, std::uint32_t last_heard, std::uint32_t now) {
    if (!after(last_input, last_heard)) return false;
    if (answered_any_ && !after(last_input, answered_)) return false;
    if (now - last_input < kGraceMs) return false;
    answered_ = last_input;
    answered_any_ = true;
    return true;
}

}  // namespace mirla::win32
