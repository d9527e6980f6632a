#include "engine/device_name.h"

#include <QString>

#include "platform/audio_text.h"

namespace mirla {

std::string device_name_text(const char* reported) {
    if (!reported) return {};
    // The platform turns its own encoding into UTF-8; what still is not UTF-8 becomes U+FFFD here.
    return QString::fromStdString(audio_name_utf8(reported)).toStdString();
}

std::string unicode_lower(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

}  // namespace mirla
