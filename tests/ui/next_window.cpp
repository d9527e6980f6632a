/*
 * Looks for the window every 10 ms with a timer, which also fires inside the event loop that the
 * window itself runs.
 */
#include "next_window.h"

#include <QApplication>

namespace mirla::test {

NextWindow::NextWindow(Kind kind, std::function<void(QWidget*)> act) {
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this, kind, act = std::move(act)] {
        QWidget* window =
            kind == modal ? QApplication::activeModalWidget() : QApplication::activePopupWidget();
        if (!window) return;
        // Stopped before acting, so events handled during act cannot start it again.
        poll_.stop();
        seen_ = true;
        act(window);
    });
    poll_.start();
}

}  // namespace mirla::test
