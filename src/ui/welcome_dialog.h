#pragma once
#include <QDialog>

namespace mirla {

// The one-time welcome: brand header, title and three steps on how to dictate and find the menu.
class WelcomeDialog : public QDialog {
  public:
    WelcomeDialog();
};

extern const char* const WELCOME_STYLE;
// The steps, always naming Ctrl + Shift whatever hotkey is set.
extern const char* const WELCOME_BODY;

}  // namespace mirla
