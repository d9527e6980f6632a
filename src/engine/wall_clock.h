#pragma once
#include <functional>

namespace mirla {

// Wall-clock seconds since the epoch, the time base of recordings, snooze and the automatic space.
using WallClock = std::function<double()>;
double wall_clock_seconds();

}  // namespace mirla
