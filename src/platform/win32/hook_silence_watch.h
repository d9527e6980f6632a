#pragma once
#include <cstdint>

namespace mirla::win32 {

// Tells when the system has removed a low-level hook without notice (it does so to a hook that misses
// LowLevelHooksTimeout): input reached the system that no hook of the process heard. Times are the
// system's millisecond tick counts, which wrap after 49.7 days.
class HookSilenceWatch {
  public:
    // A hook hears an event moments after the system takes it; input unheard for this long was missed.
    static constexpr std::uint32_t kGraceMs = 2000;

    // `last_input` as GetLastInputInfo gives it, `last_heard` the tick at which a hook of the process
    // last heard any event. True once for each input that no hook heard.
    bool missed_input(std::uint32_t last_input, std::uint32_t last_heard, std::uint32_t now);

  private:
    // The input already answered for (by reinstalling the hook); 0 before any.
    std::uint32_t answered_ = 0;
    bool answered_any_ = false;
};

}  // namespace mirla::win32
