#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "engine/audio_system.h"

namespace mirla {

// The test recording: 1.2 s of mono 16-bit samples at SAMPLE_RATE.
inline constexpr int TEST_FRAMES = 19200;

// Records TEST_FRAMES from the device that `preference` resolves to (the system's default input when
// none) and answers the loudest sample's magnitude, or -1.0 when the device cannot be opened or does not
// deliver the whole recording within `deadline`. Holds the audio lock throughout and refreshes the
// device list first unless the engine holds a stream (`stream_open`). Logs a failure. Never fails.
double _record_test_peak(AudioSystem& audio, const std::atomic<bool>& stream_open,
                         const std::string& preference,
                         std::chrono::milliseconds deadline = std::chrono::seconds(5));

// The largest magnitude of any sample, so -32768 counts as 32768; 0.0 for no samples.
double _peak_of(std::span<const std::int16_t> samples);

// The one-line verdict on a test peak, -1.0 meaning the test failed.
std::string _mic_verdict(double peak);

}  // namespace mirla
