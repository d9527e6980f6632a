#include "platform/audio_text.h"

namespace mirla {

// ALSA's names are the configuration's own text, which is UTF-8.
std::string audio_name_utf8(const char* name) { return name ? name : ""; }

}  // namespace mirla
