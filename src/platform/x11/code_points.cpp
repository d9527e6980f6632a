#include "platform/x11/code_points.h"

#include <QList>
#include <QString>

namespace mirla {

std::u32string code_points_of(const std::string& utf8) {
    std::u32string out;
    for (const uint cp : QString::fromStdString(utf8).toUcs4()) out.push_back(static_cast<char32_t>(cp));
    return out;
}

bool has_letter_case(char32_t cp) {
    const QString text = QString::fromUcs4(&cp, 1);
    return text.toUpper() != text.toLower();
}

}  // namespace mirla
