/*
 * Runs a newly built history dialog modally and returns once it closes.
 */
#include "history/history_dialog.h"
#include "ui/pill.h"

namespace mirla {

void Pill::_show_history() {
    HistoryDialog dialog(*this);
    dialog.exec();
}

}  // namespace mirla
