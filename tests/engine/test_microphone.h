#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio_system.h"

namespace mirla::test {

// The spoken test audio that the test microphone's speaking devices deliver, as raw samples.
std::vector<std::int16_t> spoken_test_audio();

// The index of the device named exactly `name`, or -1 when it isn't listed. Audio lock held.
int device_index(AudioSystem& audio, const std::string& name);

}  // namespace mirla::test
