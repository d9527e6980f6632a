/*
 * Takes one history entry through its correction: edit the text, store it, refresh the row, derive
 * the changed words, let the user choose and have the account learn them. The new text is stored
 * before any learning starts, so stopping at a later step or a failing request does not undo it.
 * Learning needs a signed-in account; editing does not.
 */
#include <QApplication>
#include <QListWidgetItem>
#include <QMessageBox>
#include <exception>

#include "core/log.h"
#include "engine/history_store.h"
#include "history/confirm_learn_dialog.h"
#include "history/correct_dialog.h"
#include "history/correction_learning.h"
#include "history/history_dialog.h"
#include "history/history_item_text.h"
#include "history/history_window.h"
#include "shared/correction_derivation.h"

namespace mirla {
namespace {

// The wait cursor for exactly as long as the learning runs, however it ends.
class WaitCursor {
  public:
    // Qt stacks override cursors, so each set needs exactly one restore; that is also why copying
    // is barred.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The cursor is back to normal on return, before the caller opens a message box. An exception is
// logged and counts as nothing learnt.
int learn_with_wait_cursor(Account* account, const std::vector<CorrectionPair>& pairs) {
    WaitCursor wait;
    try {
        return learn_corrections(account, pairs);
    } catch (const std::exception& e) {
        log_line(std::string("[!] woordcorrecties leren mislukt: ") + e.what());
        return 0;
    }
}

}  // namespace

void HistoryDialog::_correct(QListWidgetItem* item) {
    if (!item) return;
    const QString before = item->data(TEXT_ROLE).toString();
    if (before.isEmpty()) return;

    CorrectDialog edit(this, before);
    if (edit.exec() != QDialog::Accepted) return;
    const QString edited = edit.edited_text();
    if (edited.isEmpty() || edited == before) return;

    const double ts = item->data(TS_ROLE).toDouble();
    // A time of 0 means the row has no timestamp to find its stored text by; then just the row
    // changes.
    if (ts != 0) _replace_history_text(ts, edited.toStdString());
    item->setData(TEXT_ROLE, edited);
    item->setText((ts != 0 ? history_time_text(ts) : QString()) + "   " + history_preview(edited));

    // Compares with the copy taken at the start, because the item already holds the edited text.
    const std::vector<CorrectionPair> pairs = _derive_corrections(before.toStdString(), edited.toStdString());
    if (pairs.empty()) return;

    Account* account = window.signed_in_account();
    if (!account) {
        QMessageBox::information(this, "Mirla",
                                 "Tekst bijgewerkt. Log in om woordcorrecties te laten onthouden voor de "
                                 "volgende keer.");
        return;
    }

    ConfirmLearnDialog confirm(this, pairs);
    const std::vector<CorrectionPair> chosen = confirm.chosen();
    if (chosen.empty()) return;

    const int learnt = learn_with_wait_cursor(account, chosen);
    // Part of the chosen pairs is enough for success; the message gives the number accepted.
    if (learnt > 0)
        QMessageBox::information(
            this, "Mirla",
            QString::number(learnt) + " woordcorrectie(s) onthouden. Mirla herkent deze de volgende keer.");
    else
        QMessageBox::warning(this, "Mirla", "Kon de correcties niet opslaan (netwerk of inlog).");
}

}  // namespace mirla
