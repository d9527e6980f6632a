/*
 * Turns the audio system's device list into the microphone names a user can pick, and tells which
 * one is in use. usable_inputs() runs _collect_inputs() over the preferred indices, if there are
 * any, then over all devices, and merges the results by name. available_input_devices() and
 * active_mic_name() turn a standard exception into an empty list or "?".
 */
#include "microphones/microphone_list.h"

#include <algorithm>
#include <exception>
#include <set>

#include "engine/device_name.h"
#include "engine/device_resolution.h"

namespace mirla {
namespace {

// False when `text` is shorter than `prefix`, as compare() then sees only the shorter text.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool is_pseudo_device(const std::string& name) {
    const std::string lower = unicode_lower(name);
    return std::any_of(_PSEUDO_DEVICE_HINTS.begin(), _PSEUDO_DEVICE_HINTS.end(),
                       [&](std::string_view hint) { return lower.find(hint) != std::string::npos; });
}

// A name such as "Microfoon ( )": a device whose descriptive part the driver left empty.
bool has_empty_brackets(std::string name) {
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return name.find("()") != std::string::npos;
}

// Compares with letter case, unlike _same_mic(). "Microphone (USB Au" matches a listed "Microphone
// (USB Audio)" and the other way round; an equal name matches too.
bool shortened_or_lengthened_form(const std::string& name, const std::vector<std::string>& listed) {
    return std::any_of(listed.begin(), listed.end(), [&](const std::string& other) {
        return starts_with(other, name) || starts_with(name, other);
    });
}

std::vector<std::string> usable_inputs(AudioSystem& audio) {
    const std::optional<std::vector<DeviceInfo>> devs = audio.devices();
    if (!devs) return {};
    std::vector<std::string> list;
    if (const std::optional<std::vector<int>> preferred = _input_device_indices(audio))
        list = _collect_inputs(audio, *preferred, *devs);
    // This pass covers the preferred devices again; their names fall out below as equal to a
    // listed one. Without preferred indices `list` starts empty and this pass alone supplies the
    // names. A name added here also counts for the names after it.
    std::vector<int> every(devs->size());
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<int>(i);
    for (std::string& name : _collect_inputs(audio, every, *devs))
        if (!shortened_or_lengthened_form(name, list)) list.push_back(std::move(name));
    return list;
}

}  // namespace

bool _same_mic(const std::string& a, const std::string& b) {
    // An empty string is a prefix of any name, so without this it would match every microphone.
    if (a.empty() || b.empty()) return false;
    const std::string la = unicode_lower(a), lb = unicode_lower(b);
    return starts_with(la, lb) || starts_with(lb, la);
}

std::vector<std::string> _collect_inputs(AudioSystem& audio, const std::vector<int>& idxs,
                                         const std::vector<DeviceInfo>& devs) {
    std::set<std::string> accepted;
    std::vector<std::string> names;
    for (const int index : idxs) {
        // An index that does not fit this device list is skipped rather than read out of bounds.
        if (index < 0 || index >= static_cast<int>(devs.size())) continue;
        const DeviceInfo& dev = devs[static_cast<std::size_t>(index)];
        if (dev.max_input_channels <= 0 || accepted.count(dev.name) > 0) continue;
        if (is_pseudo_device(dev.name) || has_empty_brackets(dev.name)) continue;
        // Not openable: the name stays free, so a later device of that name is judged on its own.
        if (!_is_openable(audio, index)) continue;
        accepted.insert(dev.name);
        names.push_back(dev.name);
    }
    return names;
}

std::vector<std::string> available_input_devices(AudioSystem& audio) {
    try {
        return usable_inputs(audio);
    } catch (const std::exception&) {
        return {};
    }
}

std::string active_mic_name(AudioSystem& audio, const std::string& device) {
    try {
        // A preference that resolves to no device falls back to the system default, just as an
        // empty one does.
        std::optional<int> index = device.empty() ? std::nullopt : resolve_device(audio, device);
        if (!index) index = audio.default_input_device();
        const std::optional<std::vector<DeviceInfo>> devs = audio.devices();
        if (!index || !devs || *index < 0 || *index >= static_cast<int>(devs->size())) return "?";
        const DeviceInfo& dev = (*devs)[static_cast<std::size_t>(*index)];
        return dev.max_input_channels > 0 ? dev.name : "?";
    } catch (const std::exception&) {
        return "?";
    }
}

}  // namespace mirla
