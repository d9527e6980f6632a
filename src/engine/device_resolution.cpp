/*
 * Turns a microphone preference into the index of an input device that can be opened, or none. A
 * string of digits is tried as an index and nothing else; other text is matched, ignoring case,
 * against device names, with the preferred host API's devices tried first. None of the functions
 * takes the audio lock itself, so the caller holds it across the whole lookup.
 */
#include "engine/device_resolution.h"

#include <algorithm>
#include <charconv>

#include "core/log.h"
#include "engine/device_name.h"

namespace mirla {
namespace {

bool all_decimal_digits(const std::string& d) {
    return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The preferred devices first, then every other index from 0 upwards.
std::vector<int> candidate_order(AudioSystem& audio, int device_count) {
    // With devices {3, 1} preferred out of four, the order is 3, 1, 0, 2; without a preferred host
    // API it is plainly 0 to 3.
    std::vector<int> order = _input_device_indices(audio).value_or(std::vector<int>{});
    for (int i = 0; i < device_count; ++i)
        if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
    return order;
}

}  // namespace

std::mutex& _audio_lock() {
    static std::mutex lock;
    return lock;
}

void _reinit_audio(AudioSystem& audio) {
    const std::string error = audio.reinitialise();
    if (!error.empty()) log_line("[!] audio-herinit faalde: " + error);
}

bool _is_openable(AudioSystem& audio, int index) { return audio.supports_mono_16k_input(index); }

std::optional<std::vector<int>> _input_device_indices(AudioSystem& audio) {
    const std::vector<HostApiInfo> apis = audio.host_apis().value_or(std::vector<HostApiInfo>{});
    for (const HostApiInfo& api : apis)
        if (unicode_lower(api.name).find("directsound") != std::string::npos) return api.devices;
    if (apis.empty()) return std::nullopt;
    const std::optional<int> def = audio.default_host_api();
    if (!def || *def < 0 || *def >= static_cast<int>(apis.size())) return std::nullopt;
    return apis[static_cast<std::size_t>(*def)].devices;
}

std::optional<int> resolve_device(AudioSystem& audio, const std::string& d) {
    if (d.empty()) return std::nullopt;
    if (all_decimal_digits(d)) {
        int index = -1;
        // Leading zeros are accepted, so "007" asks for device 7.
        const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), index);
        if (ec != std::errc{} || end != d.data() + d.size()) return std::nullopt;  // beyond int: no device
        return _is_openable(audio, index) ? std::optional<int>(index) : std::nullopt;
    }
    const std::optional<std::vector<DeviceInfo>> devices = audio.devices();
    if (!devices) return std::nullopt;
    const std::string wanted = unicode_lower(d);
    for (int index : candidate_order(audio, static_cast<int>(devices->size()))) {
        // The preferred indices come from a separate query and are not bounded by this list, so
        // they are checked before indexing.
        if (index < 0 || index >= static_cast<int>(devices->size())) continue;
        const DeviceInfo& dev = (*devices)[static_cast<std::size_t>(index)];
        // The open check comes last, so only inputs whose name matches are probed.
        if (dev.max_input_channels > 0 && unicode_lower(dev.name).find(wanted) != std::string::npos &&
            _is_openable(audio, index))
            return index;
    }
    return std::nullopt;
}

}  // namespace mirla
