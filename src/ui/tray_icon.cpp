#include <QCursor>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <string>

#include "brand/brand_mark.h"
#include "core/log.h"
#include "engine/engine.h"
#include "readback/question_notice.h"
#include "ui/pill.h"

namespace mirla {
namespace {

constexpr int NOTICE_MS = 6000;

void warning_box(const QString& text) {
    QMessageBox box(QMessageBox::Warning, "Mirla", text);
    box.exec();
}

}  // namespace

QIcon Pill::_make_icon() const {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    _paint_logo_tile(painter, QRectF(2, 2, 60, 60));
    painter.end();
    return QIcon(pixmap);
}

void Pill::_setup_tray() {
    // Qt creates a tray icon even where nothing can show it; with no tray to dock into, the client is
    // better off without one (autohide off, notices as message boxes).
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = nullptr;
        log_line("[!] tray-icoon kon niet starten (app draait gewoon door): geen systeemvak beschikbaar");
        return;
    }
    tray = new QSystemTrayIcon(_make_icon(), this);
    tray->setToolTip("mirla by Kestrelwick");
    connect(tray, &QSystemTrayIcon::activated, this, &Pill::_tray_activated);
    tray->show();
}

void Pill::_tray_activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
        reason == QSystemTrayIcon::DoubleClick)
        _menu(QCursor::pos());
}

void Pill::_on_mic_error(const QString&) {
    show();
    if (tray)
        tray->showMessage("Mirla, geen microfoon",
                          "Geen werkende microfoon gevonden. Kies er een via Instellingen in het menu.",
                          QSystemTrayIcon::Warning, NOTICE_MS);
    else
        warning_box("Geen werkende microfoon gevonden.\nKies er een via Instellingen.");
}

void Pill::_on_transcribe_error(const QString& text) {
    show();
    if (tray)
        tray->showMessage("Mirla", text, QSystemTrayIcon::Warning, NOTICE_MS);
    else
        warning_box(text);
}

void Pill::_on_question_waiting() {
    // A message box would interrupt the user for something that can wait; without a tray it waits for
    // the next visit of the word list.
    if (!tray) {
        log_line("[--] vraag in woordenlijst, geen systeemvak om het te melden");
        return;
    }
    if (!_vraag_melden_op(local_date(engine.now()))) return;
    tray->showMessage(VRAAG_MELDING_TITEL, VRAAG_MELDING, QSystemTrayIcon::Information, NOTICE_MS);
    log_line("[OK] vraag in woordenlijst gemeld");
}

}  // namespace mirla
