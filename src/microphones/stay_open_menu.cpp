/*
 * Acts on mouse releases and on Return, Enter or Space before QMenu does: a highlighted action
 * flagged stayOpen is triggered here and the event ends, while everything else gets QMenu's own
 * handling.
 */
#include "microphones/stay_open_menu.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace mirla {

bool _StayOpenMenu::_fire_if_stay_open() {
    QAction* action = activeAction();
    if (!action || !action->isEnabled() || !action->property("stayOpen").toBool()) return false;
    action->trigger();
    return true;
}

void _StayOpenMenu::mouseReleaseEvent(QMouseEvent* event) {
    if (_fire_if_stay_open()) {
        event->accept();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}

void _StayOpenMenu::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The key is tested first, so that an arrow key or Escape never triggers the highlighted
    // action.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && _fire_if_stay_open()) {
        event->accept();
        return;
    }
    QMenu::keyPressEvent(event);
}

}  // namespace mirla
