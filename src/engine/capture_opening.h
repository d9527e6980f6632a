#pragma once
#include <string>

#include "engine/audio_system.h"

namespace mirla {

// Opens (does not start) the capture stream for the microphone preference `preference` on the device
// list as it was last read (at start, after the last recording, by the microphone menu), so that the
// press does not wait for the list to be read again. A preference the list does not hold, or a device
// that does not open, may be one plugged in or pulled out since: the list is then read afresh and the
// opening tried once more, before the default input device stands in for a failing preferred one.
// Audio lock held and no engine stream open.
OpenedCapture open_preferred_capture(AudioSystem& audio, const std::string& preference,
                                     const BlockCallback& on_block);

// Reads the device list afresh once a recording's stream is closed, so that the next press finds it
// current. Takes the audio lock; no engine stream may be open.
void refresh_devices_between_recordings(AudioSystem& audio);

}  // namespace mirla
