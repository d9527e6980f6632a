/*
 * Sets one fixed style sheet on a message box; it reaches that box and its children only, and
 * replaces a sheet set on the box before.
 */
#include "brand/house_style.h"

#include <QMessageBox>

namespace mirla {
namespace {

const char* const MESSAGE_BOX_STYLE =
    "QMessageBox { background:#191a1c; }"
    "QMessageBox QLabel { color:#e8eaed; font:10pt 'Segoe UI'; }"
    "QPushButton { background:#3b6cf2; color:white; border:none; border-radius:6px; padding:7px 16px; "
    "font:600 9pt 'Segoe UI'; }"
    "QPushButton:hover { background:#2f59cc; }";

}  // namespace

void apply_house_style(QMessageBox& box) { box.setStyleSheet(MESSAGE_BOX_STYLE); }

}  // namespace mirla
