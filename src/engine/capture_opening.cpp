/*
 * Tries the device list already in memory first and reads it afresh only when the preference is
 * missing from it or the opening fails. The refresh between recordings does that reading ahead of
 * the next press.
 */
#include "engine/capture_opening.h"

#include <mutex>
#include <optional>

#include "core/log.h"
#include "engine/device_resolution.h"

namespace mirla {

OpenedCapture open_preferred_capture(AudioSystem& audio, const std::string& preference,
                                     const BlockCallback& on_block) {
    // Limits the call to one fresh reading: a list just read for a missing preference is not read
    // again when the opening then fails.
    bool fresh = false;
    std::optional<int> device = resolve_device(audio, preference);
    if (!device && !preference.empty()) {
        _reinit_audio(audio);
        fresh = true;
        device = resolve_device(audio, preference);
    }
    OpenedCapture opened = audio.open_capture(device, on_block);
    if (!opened.stream && !fresh) {
        _reinit_audio(audio);
        // Device indices may shift when the list is read again, so the preference is resolved
        // anew.
        device = resolve_device(audio, preference);
        opened = audio.open_capture(device, on_block);
    }
    // With no device chosen, the default input is what just failed, so it is not tried again.
    if (!opened.stream && device) {
        log_line("[!] mic " + std::to_string(*device) + " faalde (" + opened.error +
                 "); terug naar standaardmic");
        opened = audio.open_capture(std::nullopt, on_block);
    }
    // When the last attempt failed too, the stream is null and `error` is that attempt's.
    return opened;
}

void refresh_devices_between_recordings(AudioSystem& audio) {
    const std::lock_guard audio_lock(_audio_lock());
    _reinit_audio(audio);
}

}  // namespace mirla
