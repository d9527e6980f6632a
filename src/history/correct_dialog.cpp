/*
 * Shows one history text in an editor and hands back the edited form. The caller runs the dialog
 * and reads edited_text() after acceptance, while the dialog still exists.
 */
#include "history/correct_dialog.h"

#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

#include "brand/brand_mark.h"
#include "history/dialog_parts.h"

namespace mirla {

CorrectDialog::CorrectDialog(QWidget* parent, const QString& text) : QDialog(parent) {
    setWindowTitle("Verbeteren en onthouden");
    resize(480, 340);
    if (parent) setStyleSheet(parent->styleSheet());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(brand_header());
    column->addSpacing(10);
    column->addWidget(wrapped_label(
        "Verbeter de foute woorden. Mirla onthoudt de correcties en herkent ze de volgende keer.",
        "color:#8a9099; font:9pt 'Segoe UI'; border:none;"));
    column->addSpacing(8);
    editor = new QTextEdit;
    // Pasted text loses its formatting, as the history holds plain text.
    editor->setAcceptRichText(false);
    editor->setPlainText(text);
    editor->setStyleSheet(
        "QTextEdit { background:#202124; color:#e8eaed; border:1px solid #3a3b3e; border-radius:6px; "
        "font:10pt 'Segoe UI'; padding:6px; }");
    column->addWidget(editor);
    column->addLayout(answer_row(*this, "Annuleer", "Opslaan en onthouden"));
}

// Text of white space alone becomes empty, which the caller treats as no edit.
QString CorrectDialog::edited_text() const { return editor->toPlainText().trimmed(); }

}  // namespace mirla
