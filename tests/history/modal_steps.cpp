/*
 * A 10 ms timer looks for the active modal window and hands it the next step. Timers also fire in
 * nested event loops, so this works while the test itself is blocked inside a dialog's exec().
 */
#include "modal_steps.h"

#include <QApplication>
#include <QMessageBox>

namespace mirla::test {
namespace {

std::string describe(QWidget* window) {
    std::string text = window->windowTitle().toStdString();
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        text += box->icon() == QMessageBox::Warning ? " (waarschuwing)" : " (informatie)";
        text += ": " + box->text().toStdString();
    }
    return text;
}

}  // namespace

ModalSteps::ModalSteps(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
        QWidget* window = QApplication::activeModalWidget();
        // A closed window may stay the active modal one until its loop has returned.
        if (!window || window == last_ || !window->isVisible()) return;
        // Ticks go on while a window stays open, so remembering it keeps one window from using up
        // two steps.
        last_ = window;
        seen.push_back(describe(window));
        if (steps_.empty()) {
            seen.back() = "onverwacht: " + seen.back();
            window->close();
            return;
        }
        const Step step = std::move(steps_.front());
        steps_.pop_front();
        step(window);
    });
    poll_.start();
}

}  // namespace mirla::test
