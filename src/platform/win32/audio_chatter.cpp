#include "platform/audio_chatter.h"

namespace mirla {

// PortAudio's Windows host APIs (MME, DirectSound, WASAPI) report through return codes and print
// nothing on standard error, so there is nothing to quiet.
void silence_audio_library_chatter() {}

}  // namespace mirla
