#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_system.h"

namespace mirla {

// The audio lock: serialises every device-list refresh, device query, stream opening and the
// microphone test in the process. Never taken while an engine lock is held.
std::mutex& _audio_lock();

// Refreshes the device list (terminate, then initialise). Audio lock held and no engine stream open.
// Never fails towards the caller; a failure is logged.
void _reinit_audio(AudioSystem& audio);

// Whether a mono 16 kHz input can be opened on the device. Audio lock held.
bool _is_openable(AudioSystem& audio, int index);

// The devices of the preferred host API (the first DirectSound one, else the default one), or none.
// Audio lock held.
std::optional<std::vector<int>> _input_device_indices(AudioSystem& audio);

// The device for the microphone preference `d` (empty, a device index in decimal digits, or part of a
// device name), or none for the system's default microphone. Audio lock held. Never fails.
std::optional<int> resolve_device(AudioSystem& audio, const std::string& d);

}  // namespace mirla
