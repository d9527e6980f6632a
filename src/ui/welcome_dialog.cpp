/*
 * Builds the welcome dialog once, in its constructor: a fixed-width column of brand header, title,
 * subtitle and steps, with a button row below. The style sheet finds the labels and the button by
 * object name, so those names tie the widgets to their looks. Clicking the button accepts the
 * dialog, and the caller decides when to show it.
 */
#include "ui/welcome_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "brand/brand_mark.h"

namespace mirla {
namespace {

// Each `#name` must match an object name set below; a renamed widget silently loses its rule.
const char* const WELCOME_STYLE =
    "QDialog { background:#191a1c; }"
    "QLabel#title { color:#ffffff; font:600 19pt 'Segoe UI'; }"
    "QLabel#subtitle { color:#9aa0a6; font:10pt 'Segoe UI'; }"
    "QLabel#body { color:#e8eaed; font:11pt 'Segoe UI'; }"
    "QPushButton#save { background:#3b6cf2; color:white; border:none; border-radius:8px; padding:10px 26px; "
    "font:600 10pt 'Segoe UI'; }"
    "QPushButton#save:hover { background:#2f59cc; }";

// The steps, always naming Ctrl + Shift whatever hotkey is set.
const char* const WELCOME_BODY =
    "<div style=\"line-height:165%\">"
    "<b>1.</b>&nbsp;&nbsp;Houd <b>Ctrl&nbsp;+&nbsp;Shift</b> ingedrukt en spreek.<br>"
    "<b>2.</b>&nbsp;&nbsp;Laat los, en je tekst verschijnt waar je cursor staat.<br>"
    // The pill shows only while the focus is in a text field, so the tray icon is named first.
    "<b>3.</b>&nbsp;&nbsp;Het menu (microfoon, taal, geschiedenis): klik op het Mirla-icoon in het "
    "systeemvak, of op de <b>pill</b> die onderaan je scherm verschijnt zodra je in een tekstveld staat."
    "</div>";

// The label starts without a parent; adding it to the dialog's layout makes the dialog its owner.
QLabel* named_label(const QString& text, const char* name) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    return label;
}

}  // namespace

WelcomeDialog::WelcomeDialog() {
    setWindowTitle("Welkom bij Mirla");
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // With side margins of 30 each, 410 pixels remain for the steps, which wrap and grow in height
    // instead.
    setFixedWidth(470);
    setStyleSheet(WELCOME_STYLE);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 26, 30, 24);
    column->setSpacing(0);
    column->addWidget(brand_header());
    column->addSpacing(18);
    column->addWidget(named_label("Welkom", "title"));
    column->addSpacing(3);
    column->addWidget(named_label("Zo dicteer je met Mirla:", "subtitle"));
    column->addSpacing(20);
    QLabel* body = named_label(WELCOME_BODY, "body");
    body->setWordWrap(true);
    body->setTextFormat(Qt::RichText);
    column->addWidget(body);
    column->addSpacing(24);

    // Built without a parent: `addLayout` hands the row and its button to the dialog. The stretch
    // before the button pushes it to the right.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* start = new QPushButton("Aan de slag");
    start->setObjectName("save");
    start->setCursor(Qt::PointingHandCursor);
    connect(start, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(start);
    column->addLayout(row);
}

}  // namespace mirla
