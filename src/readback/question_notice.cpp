/*
 * Limits the question notice to one per calendar day, with the last date kept in the settings.
 */
#include "readback/question_notice.h"

#include <QDateTime>
#include <cmath>

#include "settings/settings_file.h"

namespace mirla {
namespace {

const char* const LAST_NOTICE_KEY = "woordvraag_gemeld";

}  // namespace

std::string local_date(double wall_seconds) {
    const double seconds = std::isfinite(wall_seconds) ? wall_seconds : 0.0;
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds))
        .date()
        .toString(Qt::ISODate)
        .toStdString();
}

// Dates are compared for equality only, so any other date counts as new; a missing or non-string
// entry does too.
bool _vraag_melden_op(const std::string& today) {
    const Json cfg = _load_config();
    const auto last = cfg.find(LAST_NOTICE_KEY);
    if (last != cfg.end() && last->is_string() && last->get_ref<const std::string&>() == today) return false;
    _save_cfg(Json{{LAST_NOTICE_KEY, today}});
    return true;
}

}  // namespace mirla
