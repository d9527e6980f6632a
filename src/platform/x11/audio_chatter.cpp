#include "platform/audio_chatter.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

namespace mirla {
namespace {

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

using JackMessageSetter = void (*)(void (*)(const char*));

// libjack is loaded only as PortAudio's dependency, and may be absent: look its setters up at run time
// instead of linking it.
void quiet_jack_setter(const char* name) {
    if (auto* setter = reinterpret_cast<JackMessageSetter>(dlsym(RTLD_DEFAULT, name))) setter(quiet_jack);
}

}  // namespace

void silence_audio_library_chatter() {
    snd_lib_error_set_handler(quiet_alsa);
    quiet_jack_setter("jack_set_error_function");
    quiet_jack_setter("jack_set_info_function");
}

}  // namespace mirla
