#pragma once
#include <QDialog>
#include <optional>

#include "platform/desktop.h"

class QListWidget;
class QListWidgetItem;

namespace mirla {

class HistoryWindow;

// The history window: the newest 50 transcriptions of the history file, newest first, read once when
// the window is built. Pastes (into the window that had the focus before it, once that has it again),
// copies or corrects the chosen one.
class HistoryDialog : public QDialog {
  public:
    // Item roles besides the display text: the full text, and "ts" (0 for a row without one).
    static constexpr int TEXT_ROLE = Qt::UserRole;
    static constexpr int TS_ROLE = Qt::UserRole + 1;

    // Over the window's parent, with its engine and account.
    explicit HistoryDialog(const HistoryWindow& window);

    // Pastes or copies the item's full text after closing the window; nothing without an item or for the
    // placeholder.
    void _use(QListWidgetItem* item, bool paste);
    // The correction flow: edit, save in the history file, learn the word corrections the user confirms.
    void _correct(QListWidgetItem* item);

    const HistoryWindow& window;
    QListWidget* list = nullptr;

  private:
    // The window that had the keyboard focus when this one was built; a paste goes there.
    const std::optional<WindowRef> focus_before_;

    void _fill();
    // The current item when it is selected: an item that only has the keyboard's current mark was not
    // chosen by the user.
    QListWidgetItem* _chosen_item() const;
};

}  // namespace mirla
