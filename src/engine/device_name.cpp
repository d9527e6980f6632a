#include "engine/device_name.h"

#include <QString>

namespace mirla {

std::string device_name_text(const char* reported) {
    if (!reported) return {};
    return QString::fromUtf8(reported).toStdString();
}

std::string unicode_lower(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

}  // namespace mirla
