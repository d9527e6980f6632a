#pragma once

class QMessageBox;

namespace mirla {

// Gives a message box the dark house style of the other dialogs: dark background, light text, blue
// buttons. A box without a parent inherits no style sheet, so it would show the platform's light one.
void apply_house_style(QMessageBox& box);

}  // namespace mirla
