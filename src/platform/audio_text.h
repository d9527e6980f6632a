#pragma once
#include <string>

namespace mirla {

// A name PortAudio reports (host API or device) as UTF-8. The one conversion every device list, saved
// name and resolution goes through, so that a saved "Microfoon ®" still matches its device. Never fails.
std::string audio_name_utf8(const char* name);

}  // namespace mirla
