#pragma once
#include <string>

namespace mirla::service {

// One second of a quiet 440 Hz tone as the client's WAV (16-bit PCM, mono, 16 kHz): made in code, so that a
// connection test needs no recording on disk.
std::string test_recording_wav();

}  // namespace mirla::service
