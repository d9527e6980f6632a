#pragma once
#include <string>

namespace mirla {

// A host-API or device name as the audio library reports it, as UTF-8 text. The microphone list, the name
// saved in the settings file and the resolution of that name all see devices through this one conversion, so
// a saved name always matches the device it was chosen from. Bytes that are not UTF-8 become U+FFFD, which
// keeps the settings file writable as JSON. A null name is empty. Never fails.
std::string device_name_text(const char* reported);

// Unicode lower case of UTF-8 text: the case-blind comparisons of device and host-API names.
std::string unicode_lower(const std::string& text);

}  // namespace mirla
