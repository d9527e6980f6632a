#pragma once
#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;

namespace mirla {

// The row that ends the correction dialogs: a stretch, then a button that rejects `dialog` and one that
// accepts it.
QHBoxLayout* answer_row(QDialog& dialog, const QString& reject_text, const QString& accept_text);

// A word-wrapped label with its own style declarations.
QLabel* wrapped_label(const QString& text, const QString& style);

}  // namespace mirla
