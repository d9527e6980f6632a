#include "history/history_item_text.h"

#include <QDateTime>
#include <cmath>

namespace mirla {
namespace {

// Beyond this a conversion to milliseconds would overflow; no history row honestly carries such a time.
constexpr double LARGEST_SHOWN_TS = 1e12;

}  // namespace

QString history_time_text(double ts) {
    if (!std::isfinite(ts) || std::fabs(ts) > LARGEST_SHOWN_TS) ts = 0;
    const auto ms = static_cast<qint64>(std::floor(ts * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms).toString("dd-MM HH:mm");
}

QString history_preview(const QString& text) {
    QString line = text;
    line.replace(QChar('\n'), QChar(' '));
    // Code points, not UTF-16 units: a character outside the basic plane is one character of the 300.
    qsizetype cut = 0;
    for (int counted = 0; cut < line.size() && counted < PREVIEW_CODE_POINTS; ++counted)
        cut += line[cut].isHighSurrogate() && cut + 1 < line.size() && line[cut + 1].isLowSurrogate() ? 2 : 1;
    if (cut >= line.size()) return line;
    return line.left(cut) + QString::fromUtf8("…");
}

double row_ts(const Json& row) {
    const auto found = row.find("ts");
    return found != row.end() && found->is_number() ? found->get<double>() : 0.0;
}

QString row_text(const Json& row) {
    const auto found = row.find("text");
    return found != row.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                    : QString();
}

}  // namespace mirla
