#pragma once
#include <QString>

#include "settings/settings_file.h"

namespace mirla {

inline constexpr int HISTORY_SHOWN = 50;
inline constexpr int PREVIEW_CODE_POINTS = 300;

// `ts` (seconds since the epoch) as local time in the form "07-08 14:05". A value no clock can show
// counts as 0. Never fails.
QString history_time_text(double ts);

// `text` on one line (each line feed a space), cut after 300 code points with "…" added. Never fails.
QString history_preview(const QString& text);

// A history row's "ts" (0 when absent or not a number) and "text" (empty when absent or not text).
double row_ts(const Json& row);
QString row_text(const Json& row);

}  // namespace mirla
