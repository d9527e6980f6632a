#pragma once
#include <QDialog>
#include <QList>
#include <vector>

#include "shared/correction_derivation.h"

class QCheckBox;

namespace mirla {

// Asks which of the derived corrections to learn: one box per pair, all ticked at first; in the style
// of its parent, the history window.
class ConfirmLearnDialog : public QDialog {
  public:
    ConfirmLearnDialog(QWidget* parent, std::vector<CorrectionPair> pairs);

    // Runs the dialog modally: the ticked pairs in their order, or none when it was not accepted.
    std::vector<CorrectionPair> chosen();

    QList<QCheckBox*> boxes;

  private:
    const std::vector<CorrectionPair> pairs_;
};

// «misheard»   →   «canonical»
QString pair_text(const CorrectionPair& pair);

}  // namespace mirla
