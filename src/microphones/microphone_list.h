#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio_system.h"

namespace mirla {

// Lower-case parts of a device name that mark a pseudo-device: mappers, virtual cables, mixers.
inline constexpr std::array<std::string_view, 9> _PSEUDO_DEVICE_HINTS{
    "sound mapper", "primary sound capture", "vb-audio", "cable output",  "cable input",
    "vb-cable",     "voicemeeter",           "virtual",  "vb-audio point"};

// Whether two microphone names name the same microphone: equal or one a prefix of the other, ignoring
// letter case, because one host API may cut the name another gives in full. No when either is empty.
bool _same_mic(const std::string& a, const std::string& b);

// The names of the devices at `idxs` (in that order) that record, are no pseudo-device, have no empty
// "()" in their name and can be opened for mono 16 kHz input; a name accepted once is not taken again.
// Only the last check asks the audio library. Audio lock held.
std::vector<std::string> _collect_inputs(AudioSystem& audio, const std::vector<int>& idxs,
                                         const std::vector<DeviceInfo>& devs);

// The usable microphones: the preferred host API's first, then others that are not a shortened or
// lengthened form of one already listed. Empty on any failure. Audio lock held.
std::vector<std::string> available_input_devices(AudioSystem& audio);

// The name of the device a recording would use now for the preference `device` (empty: the system's
// default), or "?" when that cannot be told. Audio lock held. Never fails.
std::string active_mic_name(AudioSystem& audio, const std::string& device);

}  // namespace mirla
