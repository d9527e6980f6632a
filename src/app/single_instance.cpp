/*
 * Uses a loopback port as a lock between client processes; any failure to listen on it counts as
 * another client running.
 */
#include "app/single_instance.h"

#include <string>

#include "core/log.h"

namespace mirla {

std::unique_ptr<LoopbackListener> claim_single_instance() {
    std::string error;
    auto guard = LoopbackListener::listen(SINGLE_INSTANCE_PORT, 1, error);
    if (!guard) log_line("Er draait al een Dictation-client.");
    return guard;
}

}  // namespace mirla
