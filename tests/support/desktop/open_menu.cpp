/*
 * Reads the menu that is open in this process from a test's worker thread, handing each look at
 * the widgets to the UI thread. Calling these functions on the UI thread itself would deadlock,
 * because on_ui_thread blocks until that thread answers.
 */
#include "support/desktop/open_menu.h"

#include <QApplication>
#include <QMenu>

#include "support/child_process.h"
#include "support/desktop/desktop_support.h"

namespace mirla::test {
namespace {

// Null when no popup is open and also when the popup is not a menu.
QMenu* active_menu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

}  // namespace

QStringList open_entries() {
    return on_ui_thread([] {
        QStringList texts;
        if (QMenu* menu = active_menu())
            for (const QAction* a : menu->actions()) texts << a->text();
        return texts;
    });
}

std::optional<QPoint> wait_for_entry(const QString& text, std::chrono::milliseconds timeout) {
    std::optional<QPoint> at;
    poll_until(
        [&] {
            // The menu is looked up again in every poll, as it may open or close in between.
            at = on_ui_thread([&]() -> std::optional<QPoint> {
                if (QMenu* menu = active_menu())
                    for (QAction* a : menu->actions())
                        if (a->text() == text) return menu->mapToGlobal(menu->actionGeometry(a).center());
                return std::nullopt;
            });
            return at.has_value();
        },
        timeout);
    return at;
}

}  // namespace mirla::test
