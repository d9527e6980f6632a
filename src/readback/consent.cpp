/*
 * Builds the Dutch explanation of read-back learning and asks a modal yes-or-no question with it.
 * teruglees_uitleg only composes the string; ask_readback_consent shows whatever string it is
 * given and returns the answer without storing it.
 */
#include "readback/consent.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <cmath>

#include "terugleesdetectie/terugleesdetectie.h"

namespace mirla {

std::string teruglees_uitleg(double wacht_s) {
    // The finite test comes before the cast below, because converting an infinity or NaN to long
    // long is undefined. Truncation drops the fraction: 12.9 shows as 12, and 0.4 as 0.
    const double shown = std::isfinite(wacht_s) ? std::trunc(wacht_s) : WACHT_S_STANDAARD;
    const std::string seconds = std::to_string(static_cast<long long>(shown));
    return "Verbeter je zelf een woord dat Mirla net geplakt heeft, dan kan Mirla daarvan leren.\n"
           "\n"
           "Wat er dan gebeurt:\n"
           "\u2022 Mirla leest het veld waar hij in plakte na " +
           seconds +
           " seconden een keer terug, of eerder als je uit dat veld klikt. Een keer, niet doorlopend, en "
           "geen "
           "andere vensters.\n"
           "\u2022 Wachtwoordvelden worden nooit teruggelezen.\n"
           "\u2022 Wat Mirla plakte en wat er op dat moment in het veld staat, gaan naar de server. Daar "
           "wordt "
           "gekeken of er precies een woord veranderd is. De rest van wat in dat veld staat gaat dus mee, en "
           "wordt verder niet bewaard.\n"
           "\u2022 Is er een woord verbeterd, dan komt daar een vraag over in je woordenlijst. Er wordt "
           "nooit "
           "iets vanzelf aan je woordenlijst toegevoegd.\n"
           "\n"
           "Je kunt dit altijd weer uitzetten in hetzelfde menu.";
}

bool ask_readback_consent(const std::string& uitleg) {
    QMessageBox box;
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle("Mirla, leren van je verbeteringen");
    box.setText("Leren van mijn verbeteringen aanzetten?");
    box.setInformativeText(QString::fromStdString(uitleg));
    QAbstractButton* on = box.addButton("Aanzetten", QMessageBox::AcceptRole);
    box.addButton("Niet doen", QMessageBox::RejectRole);
    box.exec();
    // The box owns its buttons, so the comparison must happen while it is in scope. Escape or
    // closing the window leaves the other button or none here, which gives false.
    return box.clickedButton() == on;
}

}  // namespace mirla
