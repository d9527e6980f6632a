#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace mirla::test {

// A TCP socket listening on 127.0.0.1:`port` (address reuse on, so a port a test used just before is free
// again); -1 when it cannot be had.
int listen_on_loopback(std::uint16_t port);

// A loopback port nobody listens on at this moment (another program may still take it before the caller
// binds it); 0 when none can be had.
std::uint16_t free_loopback_port();

// `samples` of silence as the client records them: 16 kHz mono 16-bit PCM in a WAV file.
std::string silent_wav(std::size_t samples);

}  // namespace mirla::test
