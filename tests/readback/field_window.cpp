// A window holding one focused field of the kind READBACK_FIELD names ("line", "readonly", "password",
// "selected": a line edit whose whole text is selected, or "dropping" and "dropping_password": line edits
// that take the focus and drop every key), holding READBACK_TEXT, for tests that read fields through the
// accessibility bus.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* kind_env = std::getenv("READBACK_FIELD");
    const std::string kind = kind_env ? kind_env : "line";
    const char* text_env = std::getenv("READBACK_TEXT");
    const QString text = QString::fromUtf8(text_env ? text_env : "");

    QWidget window;
    window.setWindowTitle("readback_field");
    auto* layout = new QVBoxLayout(&window);
    QWidget* field = nullptr;
    if (kind == "readonly") {
        auto* view = new QPlainTextEdit(text);
        view->setReadOnly(true);
        field = view;
    } else {
        auto* line = new QLineEdit(text);
        if (kind == "password" || kind == "dropping_password") line->setEchoMode(QLineEdit::Password);
        if (kind.starts_with("dropping")) line->setReadOnly(true);
        if (kind == "selected") line->selectAll();
        field = line;
    }
    field->setAccessibleName("veld");
    layout->addWidget(field);
    window.resize(400, 120);
    window.show();
    window.activateWindow();
    // A read-only view takes no focus by default; a reader still lands in it by clicking.
    field->setFocusPolicy(Qt::StrongFocus);
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    return app.exec();
}
