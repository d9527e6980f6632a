// A window with one real text field, for tests that put text into another application as a user's
// program would receive it. See README.md beside this file.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

// One compact JSON object per line. The flush matters when stdout is a pipe: it would otherwise be
// buffered, and the reader would wait for an event that has already happened.
void print_event(const QJsonObject& event) {
    std::fputs(QJsonDocument(event).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Replaces the file whole, so a reader never sees half a text.
void write_report(const QString& path, const QString& text) {
    if (path.isEmpty()) return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        // QSaveFile writes to a temporary file and puts it in place of the old one here; without
        // the commit the new text is discarded.
        file.commit();
    }
}

// Holds either a QLineEdit or a QPlainTextEdit behind the one `field_` pointer. Both report edits
// through `changed`, so a reader gets the same file and events for either kind.
class TextTarget : public QWidget {
  public:
    TextTarget(const QString& report, bool multiline) : report_(report) {
        auto* layout = new QVBoxLayout(this);
        if (multiline) {
            auto* edit = new QPlainTextEdit(this);
            // This signal carries no text, unlike QLineEdit's, so the handler asks the widget for
            // it.
            connect(edit, &QPlainTextEdit::textChanged, this, [this, edit] { changed(edit->toPlainText()); });
            field_ = edit;
        } else {
            auto* edit = new QLineEdit(this);
            connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { changed(text); });
            field_ = edit;
        }
        layout->addWidget(field_);
        resize(480, multiline ? 240 : 80);
        // The signal covers the whole application, so it also tells when focus leaves for another
        // program; `now` is null then and counts as not focused.
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { focus_moved(now); });
    }

  private:
    void changed(const QString& text) {
        // Kept for the report that `focus_moved` writes. The file is written before the event is
        // printed, so whoever reads the event finds the file up to date.
        text_ = text;
        write_report(report_, text);
        print_event({{"event", "text"}, {"text", text}});
    }

    void focus_moved(QWidget* now) {
        const bool focused = now == field_;
        // Only the first focus writes the report. With no typing yet that makes an empty file,
        // which shows a reader that the field has had focus.
        if (focused && !had_focus_) write_report(report_, text_);
        had_focus_ = had_focus_ || focused;
        print_event({{"event", "focus"}, {"focused", focused}});
    }

    QString report_;
    QWidget* field_ = nullptr;
    QString text_;
    bool had_focus_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("A text field that reports its text on every change.");
    parser.addHelpOption();
    // A path given on the command line wins over the environment variable, which is only the
    // default.
    const QCommandLineOption report({"r", "report"}, "File that holds the field's whole text (UTF-8).",
                                    "file", qEnvironmentVariable("TEXT_TARGET_REPORT"));
    const QCommandLineOption multiline({"m", "multiline"}, "A multi-line field that keeps line breaks.");
    const QCommandLineOption title({"t", "title"}, "Window title.", "title", "text_target");
    parser.addOptions({report, multiline, title});
    parser.process(app);

    TextTarget window(parser.value(report),
                      parser.isSet(multiline) || qEnvironmentVariableIsSet("TEXT_TARGET_MULTILINE"));
    window.setWindowTitle(parser.value(title));
    window.show();
    window.raise();
    window.activateWindow();
    return app.exec();
}
