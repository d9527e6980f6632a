/*
 * Lets the user tick which word corrections to learn. The constructor builds one box per pair, and
 * chosen() runs the dialog and reads the boxes back. Box i belongs to pair i, so both lists must
 * keep the same order and length.
 */
#include "history/confirm_learn_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "brand/brand_mark.h"
#include "history/dialog_parts.h"

namespace mirla {

QString pair_text(const CorrectionPair& pair) {
    return QString::fromUtf8("«") + QString::fromStdString(pair.misheard) + QString::fromUtf8("»   →   «") +
           QString::fromStdString(pair.canonical) + QString::fromUtf8("»");
}

ConfirmLearnDialog::ConfirmLearnDialog(QWidget* parent, std::vector<CorrectionPair> pairs)
    : QDialog(parent), pairs_(std::move(pairs)) {
    setWindowTitle("Correcties leren");
    resize(440, 320);
    // A style sheet of the parent is copied; without a parent the Qt style stays.
    if (parent) setStyleSheet(parent->styleSheet());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(brand_header());
    column->addSpacing(8);
    column->addWidget(wrapped_label("Welke woordcorrecties moet Mirla onthouden?",
                                    "color:#e8eaed; font:600 10pt 'Segoe UI'; border:none;"));
    column->addSpacing(6);
    // Walks the member, since the parameter of nearly the same name has been moved from.
    for (const CorrectionPair& pair : pairs_) {
        auto* box = new QCheckBox(pair_text(pair));
        box->setChecked(true);
        box->setStyleSheet("QCheckBox { color:#e8eaed; font:10pt 'Segoe UI'; padding:3px; border:none; }");
        // The layout gives the box to the dialog, which deletes it; `boxes` merely points to it.
        column->addWidget(box);
        boxes.push_back(box);
    }
    column->addStretch(1);
    column->addLayout(answer_row(*this, "Niet nu", "Onthoud"));
}

std::vector<CorrectionPair> ConfirmLearnDialog::chosen() {
    // Declining gives the same empty list as ticking nothing, so the caller needs one test for
    // both.
    if (exec() != QDialog::Accepted) return {};
    std::vector<CorrectionPair> ticked;
    for (std::size_t i = 0; i < pairs_.size(); ++i)
        if (boxes[static_cast<qsizetype>(i)]->isChecked()) ticked.push_back(pairs_[i]);
    return ticked;
}

}  // namespace mirla
