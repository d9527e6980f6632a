/*
 * Reads the system clock, which can jump when it is set.
 */
#include "engine/wall_clock.h"

#include <chrono>

namespace mirla {

double wall_clock_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace mirla
