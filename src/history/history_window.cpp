/*
 * Keeps what the history dialog needs from its surroundings and builds a new dialog for each
 * exec(), destroyed on return.
 */
#include "history/history_window.h"

#include <utility>

#include "history/history_dialog.h"

namespace mirla {

HistoryWindow::HistoryWindow(QWidget& parent, Engine& engine, SignedInAccount signed_in_account)
    : parent_(parent), engine_(engine), signed_in_account_(std::move(signed_in_account)) {}

void HistoryWindow::exec() const {
    HistoryDialog dialog(*this);
    dialog.exec();
}

}  // namespace mirla
