/*
 * Builds small pieces for dialogs. Neither function gives its widgets a parent; they get one, and
 * with it an owner, once the caller places the result in a dialog's layout.
 */
#include "history/dialog_parts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace mirla {

QHBoxLayout* answer_row(QDialog& dialog, const QString& reject_text, const QString& accept_text) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* reject = new QPushButton(reject_text);
    auto* accept = new QPushButton(accept_text);
    // Ends the dialog's exec() with Rejected; the other button ends it with Accepted.
    QObject::connect(reject, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(reject);
    row->addWidget(accept);
    return row;
}

QLabel* wrapped_label(const QString& text, const QString& style) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

}  // namespace mirla
