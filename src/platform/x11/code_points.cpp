#include "platform/x11/code_points.h"

#include <QList>
#include <QString>

namespace mirla {

std::u32string code_points_of(const std::string& utf8) {
    std::u32string out;
    for (const uint cp : QString::fromStdString(utf8).toUcs4()) out.push_back(static_cast<char32_t>(cp));
    return out;
}

}  // namespace mirla
