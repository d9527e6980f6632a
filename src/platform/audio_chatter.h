#pragma once

namespace mirla {

// Stops ALSA and JACK from printing their probing messages on standard error while PortAudio
// enumerates devices. Call before the first Pa_Initialize. Never fails.
void silence_audio_library_chatter();

}  // namespace mirla
