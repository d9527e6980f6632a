/*
 * Shows recent transcriptions as a list and hands the chosen one to the engine. The constructor
 * builds the widgets and lets _fill() load the rows, each item carrying its full text and time
 * under its own roles. The buttons act on what _chosen_item() gives, a double-click on the clicked
 * item itself. Pasting and copying both go through _use(), which closes the dialog before it calls
 * the engine.
 */
#include "history/history_dialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "brand/brand_mark.h"
#include "engine/engine.h"
#include "engine/history_store.h"
#include "history/history_item_text.h"
#include "history/history_window.h"

namespace mirla {
namespace {

const char* const HISTORY_STYLE =
    "QDialog { background:#1b1c1e; }"
    "QListWidget { background:#202124; color:#e8eaed; border:1px solid #3a3b3e; border-radius:6px; "
    "font:9pt 'Segoe UI'; }"
    "QListWidget::item { padding:6px 8px; }"
    "QListWidget::item:selected { background:#3b6cf2; }"
    "QPushButton { background:#3b6cf2; color:white; border:none; border-radius:6px; padding:7px 16px; "
    "font:600 9pt 'Segoe UI'; }"
    "QPushButton:hover { background:#2f59cc; }"
    // The outcome messages are children of this window and inherit its dark background; without this
    // their text stays the platform's black on it.
    "QMessageBox QLabel { color:#e8eaed; }";

}  // namespace

HistoryDialog::HistoryDialog(const HistoryWindow& window_)
    : QDialog(&window_.parent()),
      window(window_),
      // Taken before this window shows and takes the focus itself.
      focus_before_(window_.engine().desktop().focused_window()) {
    setWindowTitle("Transcriptiegeschiedenis");
    resize(470, 380);
    setStyleSheet(HISTORY_STYLE);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(brand_header());
    column->addSpacing(14);

    list = new QListWidget;
    // A long preview wraps to the list's width instead of being elided or scrolled sideways, and
    // Adjust lays the items out again when the window is resized.
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideNone);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setResizeMode(QListView::Adjust);
    column->addWidget(list, 1);
    _fill();

    auto* row = new QHBoxLayout;
    auto* correct = new QPushButton("Verbeteren en onthouden");
    auto* copy = new QPushButton("Kopieer");
    auto* paste = new QPushButton("Plak");
    row->addWidget(correct);
    row->addStretch(1);
    row->addWidget(copy);
    row->addWidget(paste);
    column->addLayout(row);

    connect(correct, &QPushButton::clicked, this, [this] { _correct(_chosen_item()); });
    connect(copy, &QPushButton::clicked, this, [this] { _use(_chosen_item(), false); });
    connect(paste, &QPushButton::clicked, this, [this] { _use(_chosen_item(), true); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { _use(item, true); });
}

// The rows are loaded oldest first, so they are reversed before the cut, which then drops the
// oldest. With 60 rows, the 60th comes first and the first ten are left out.
void HistoryDialog::_fill() {
    std::vector<Json> rows = _load_history();
    std::reverse(rows.begin(), rows.end());
    if (rows.size() > HISTORY_SHOWN) rows.resize(HISTORY_SHOWN);
    if (rows.empty()) {
        auto* placeholder = new QListWidgetItem("(nog geen transcripties)", list);
        // Without flags it cannot be selected, so _chosen_item() does not give it; it also has no
        // TEXT_ROLE text, so _use() ignores it.
        placeholder->setFlags(Qt::NoItemFlags);
        return;
    }
    for (const Json& row : rows) {
        const double ts = row_ts(row);
        const QString text = row_text(row);
        auto* item = new QListWidgetItem(history_time_text(ts) + "   " + history_preview(text), list);
        // The shown text is shortened and put on one line, so pasting and copying need the
        // original.
        item->setData(TEXT_ROLE, text);
        item->setData(TS_ROLE, ts);
    }
}

// Null when nothing is chosen, which _use() takes as nothing to do.
QListWidgetItem* HistoryDialog::_chosen_item() const {
    QListWidgetItem* item = list->currentItem();
    return item && item->isSelected() ? item : nullptr;
}

void HistoryDialog::_use(QListWidgetItem* item, bool paste) {
    if (!item) return;
    const QString text = item->data(TEXT_ROLE).toString();
    if (text.isEmpty()) return;
    // Closed first; the focus goes back to the application that had it before the window, as a window
    // manager need not give it back itself (openbox gives it to no window).
    accept();
    if (paste)
        window.engine().repaste(text.toStdString(), focus_before_);
    else
        window.engine().desktop().set_clipboard(text.toStdString());
}

}  // namespace mirla
