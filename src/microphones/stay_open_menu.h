#pragma once
#include <QMenu>

class QKeyEvent;
class QMouseEvent;

namespace mirla {

// A menu in which choosing an action whose dynamic property "stayOpen" is true triggers it and keeps
// this menu, and the menus behind it, open; every other action closes the menus as usual.
class _StayOpenMenu : public QMenu {
  public:
    explicit _StayOpenMenu(const QString& title, QWidget* parent = nullptr) : QMenu(title, parent) {}

    // Triggers the highlighted action when it is enabled and stays open; whether it did.
    bool _fire_if_stay_open();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace mirla
