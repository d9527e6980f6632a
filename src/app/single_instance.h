#pragma once
#include <cstdint>
#include <memory>

#include "platform/loopback_socket.h"

namespace mirla {

inline constexpr std::uint16_t SINGLE_INSTANCE_PORT = 48999;

// Holds 127.0.0.1:48999 for the life of the returned object (never accepting); null when another
// process, of any user, holds it. Logs "Er draait al een Dictation-client." then. Never fails.
std::unique_ptr<LoopbackListener> claim_single_instance();

}  // namespace mirla
