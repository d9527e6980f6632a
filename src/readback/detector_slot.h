#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "terugleesdetectie/terugleesdetectie.h"

namespace mirla {

// The process's one read-back detector: made once by the focus watch, then also reached from the UI
// thread to drop a waiting read-back. Safe from any thread.
class DetectorSlot {
  public:
    using Make = std::function<std::unique_ptr<Terugleesdetectie>()>;

    // The detector, made with `make` the first time (a failure there is passed on and leaves none).
    Terugleesdetectie& get_or_make(const Make& make);
    // The detector once made, else null. Never fails.
    Terugleesdetectie* existing() const noexcept { return published_.load(); }

  private:
    std::mutex mutex_;
    std::unique_ptr<Terugleesdetectie> owned_;
    // Published only once the detector is whole, so the UI thread never sees a half-built one.
    std::atomic<Terugleesdetectie*> published_{nullptr};
};

}  // namespace mirla
