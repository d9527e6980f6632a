#pragma once
#include <QDialog>
#include <QString>

class QTextEdit;

namespace mirla {

// The edit of one history text before its corrections are learnt; in the style of its parent, the
// history window.
class CorrectDialog : public QDialog {
  public:
    CorrectDialog(QWidget* parent, const QString& text);

    // The editor's plain text without white space at either end.
    QString edited_text() const;

    QTextEdit* editor = nullptr;
};

}  // namespace mirla
