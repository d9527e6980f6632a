// The history window on a real X server with a window manager: a paste lands in another application's
// text field once the window has gone, a copy can be pasted there by the user, and the three dialogs are
// photographed from the screen for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "engine/engine.h"
#include "engine/history_format.h"
#include "fakes/fake_audio_system.h"
#include "history/confirm_learn_dialog.h"
#include "history/correct_dialog.h"
#include "history/history_dialog.h"
#include "platform/desktop.h"
#include "support/child_process.h"
#include "support/desktop/desktop_support.h"
#include "support/desktop/open_menu.h"
#include "support/temp_home.h"
#include "ui/pill.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::file_text;
using test::poll_until;

ResolvedSettings pasting_settings() {
    ResolvedSettings r;
    r.LANGUAGE = "nl";
    r.ENGINE = "whisper";
    r.OUTPUT = "polished";
    r.INSERT_MODE = "paste";
    r.HOTKEY = "ctrl+shift";
    r.AUTOHIDE = false;
    r.BASE_URL = "http://127.0.0.1:9";
    r.SERVER_URL = r.BASE_URL + "/transcribe";
    return r;
}

// The window as the screen shows it, kept in $MIRLA_HISTORY_SHOTS for a person to look at.
QImage photograph(QWidget& window, const char* name) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);  // the window manager's frame and the first paint settle
    const QRect area = window.geometry();
    const QImage shot =
        window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    if (const char* folder = std::getenv("MIRLA_HISTORY_SHOTS")) {
        std::filesystem::create_directories(folder);
        shot.save(QString(folder) + "/" + name + ".png");
    }
    return shot;
}

QPushButton* button(QWidget& window, const char* text) {
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text;
    return nullptr;
}

void choose(HistoryDialog& dialog, int row) {
    QListWidget* list = dialog.list;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

class HistoryOnX11 : public testing::Test {
  protected:
    void SetUp() override {
        home_.write(".dictation-history.jsonl",
                    history_line(Json{{"ts", 1754568300.5}, {"app", "kate"}, {"text", "bel Peter op"}}) +
                        history_line(Json{
                            {"ts", 1754568360.5}, {"app", "kate"}, {"text", "eerste regel\ntweede regel"}}));
        target_ = std::make_unique<test::ChildProcess>(
            test::text_target_program(),
            test::ChildProcess::Options{
                .env = {"TEXT_TARGET_REPORT=" + report_.string(), "TEXT_TARGET_MULTILINE=1"},
                .stdout_file = (home_.path() / "target.out").string()});
        ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(report_); }, 20s))
            << file_text(home_.path() / "target.out");
    }

    // The field's text once it equals `expected`, or what it holds after a few seconds; this process
    // serves the clipboard meanwhile.
    std::string field_when(const std::string& expected) {
        poll_until(
            [&] {
                QCoreApplication::processEvents();
                return file_text(report_) == expected;
            },
            8s);
        return file_text(report_);
    }

    test::TempHome home_;
    std::filesystem::path report_ = home_.path() / "field.txt";
    std::unique_ptr<test::ChildProcess> target_;
    std::unique_ptr<Desktop> desktop_ = make_desktop();
    test::FakeAudioSystem audio_;
    LiveSettings settings_{pasting_settings(), false};
    Engine engine_{settings_, *desktop_, audio_};
    Pill pill_{engine_, settings_};
};

TEST_F(HistoryOnX11, PasteLandsInTheFieldAfterTheWindowHasGoneAndCopyCanBePastedThere) {
    {
        HistoryDialog dialog(pill_.history);
        dialog.show();
        const QImage shot = photograph(dialog, "history-window");
        EXPECT_EQ(shot.pixelColor(3, 3), QColor("#1b1c1e")) << "the window's own dark background";
        choose(dialog, 0);
        QTest::mouseClick(button(dialog, "Plak"), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(field_when("eerste regel\ntweede regel"), "eerste regel\ntweede regel");
    }
    {
        HistoryDialog dialog(pill_.history);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        choose(dialog, 1);
        QTest::mouseClick(button(dialog, "Kopieer"), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "bel Peter op");
        // Once the window is gone the field has the focus again; the user pastes with Ctrl+V.
        QTest::qWait(300);
        test::xdotool({"key", "ctrl+v"});
        EXPECT_EQ(field_when("eerste regel\ntweede regelbel Peter op"),
                  "eerste regel\ntweede regelbel Peter op");
    }
}

// As a user does it: the field has the focus, the pill's menu opens the window, a row and "Plak" are
// clicked. The window manager gives the focus to no window when the window closes (openbox: the pill
// takes none); the text must still land in the field that had it.
TEST_F(HistoryOnX11, PlakFromTheMenusWindowLandsInTheFieldThatHadTheFocus) {
    const QPoint pill = pill_.mapToGlobal(pill_.rect().center());
    std::optional<QPoint> item, plak;
    std::string field;
    test::serve_events_while([&] {
        std::this_thread::sleep_for(300ms);  // the window manager maps the pill
        test::click_at(pill);
        const std::optional<QPoint> history = test::wait_for_entry("Transcriptiegeschiedenis");
        if (!history) return;
        test::click_at(*history);
        poll_until(
            [&] {
                std::tie(item, plak) = test::on_ui_thread([] {
                    auto* dialog = dynamic_cast<HistoryDialog*>(QApplication::activeModalWidget());
                    if (!dialog || !dialog->isVisible())
                        return std::pair<std::optional<QPoint>, std::optional<QPoint>>{};
                    QListWidget* list = dialog->list;
                    QPushButton* paste = button(*dialog, "Plak");
                    return std::pair<std::optional<QPoint>, std::optional<QPoint>>{
                        list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center()),
                        paste->mapToGlobal(paste->rect().center())};
                });
                return item.has_value();
            },
            10s);
        if (!item) return;
        std::this_thread::sleep_for(300ms);  // the window manager gives the window the focus
        test::click_at(*item);
        test::click_at(*plak);
        poll_until([&] { return (field = file_text(report_)) == "eerste regel\ntweede regel"; }, 8s);
    });
    ASSERT_TRUE(item) << "the history window did not open from the menu";
    EXPECT_EQ(field, "eerste regel\ntweede regel");
}

TEST_F(HistoryOnX11, TheCorrectionDialogsShowInTheHouseStyle) {
    HistoryDialog history(pill_.history);
    history.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&history));

    CorrectDialog edit(&history, "bel Peter op, zegt Jan");
    edit.show();
    EXPECT_EQ(photograph(edit, "correct-dialog").pixelColor(3, 3), QColor("#1b1c1e"));
    edit.close();

    ConfirmLearnDialog confirm(&history, {{"Peter", "Pieter"}, {"Jan", "Jaap"}});
    confirm.show();
    EXPECT_EQ(photograph(confirm, "confirm-learn-dialog").pixelColor(3, 3), QColor("#1b1c1e"));
    confirm.close();
}

}  // namespace
}  // namespace mirla
