#pragma once
#include <QDialog>

namespace mirla {

// The one-time welcome: brand header, title and three steps on how to dictate and find the menu.
class WelcomeDialog : public QDialog {
  public:
    WelcomeDialog();
};

}  // namespace mirla
