/*
 * Tests the first start: when the welcome dialog appears, what closing it writes to the settings
 * file, and the notice about a language the service lacks. The helpers arm a NextWindow, run the
 * step and report whether a dialog was shown. Tests that touch the settings file use a fresh home
 * folder, so the onboarded value from one case cannot reach the next. Notices come from a worker
 * thread and are gathered under a lock in Told. The last test checks the dialog's own layout and
 * texts.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>

#include "fakes/fake_service.h"
#include "next_window.h"
#include "support/child_process.h"
#include "support/temp_home.h"
#include "ui/first_run.h"
#include "ui/welcome_dialog.h"

namespace mirla {
namespace {

using test::NextWindow;
using test::TempHome;

// Null, false, zero and empty strings, arrays and objects count as not set. Content is not
// interpreted: the text "false" is set because it is not empty, and so is an array holding just a
// 0.
TEST(Onboarded, CountsAsSetByTruthiness) {
    struct Row {
        Json value;
        bool set;
    };
    const Row rows[] = {
        {Json(nullptr), false},   {Json(false), false},   {Json(0), false},        {Json(0.0), false},
        {Json(""), false},        {Json::array(), false}, {Json::object(), false}, {Json(true), true},
        {Json(1), true},          {Json(-2.5), true},     {Json("no"), true},      {Json("false"), true},
        {Json::array({0}), true}, {Json{{"a", 0}}, true},
    };
    for (const Row& row : rows) EXPECT_EQ(counts_as_set(row.value), row.set) << row.value.dump();
}

// Runs the first-start step with `close` applied to whatever dialog it shows; true when one was shown.
bool run_first_start(const std::function<void(QDialog&)>& close) {
    // Armed before the step runs, because the handler has to close the dialog for the step to
    // finish.
    NextWindow watcher(NextWindow::modal, [&](QWidget* window) {
        auto* dialog = qobject_cast<QDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        close(*dialog);
    });
    welcome_on_first_start();
    return watcher.seen();
}

// Finds the button by its object name "save", the name the style sheet also uses; the visible text
// plays no part.
void click_start(QDialog& dialog) { dialog.findChild<QPushButton*>("save")->click(); }

// Resolves settings from an empty configuration and the given map alone, so variables of the
// machine running the tests have no influence. The lookup keeps its own copy of the map, and a
// name not in it counts as absent.
LiveSettings settings_with(std::map<std::string, std::string> env) {
    const EnvLookup lookup = [env](const std::string& name) -> std::optional<std::string> {
        const auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
    return LiveSettings(resolve_settings(Json::object(), lookup, "http://127.0.0.1:9"), false);
}

// Notices arrive from the first start's worker.
struct Told {
    std::mutex mutex;
    std::vector<std::string> notices;
    // The callback points back to this object, which must therefore outlive the worker that calls
    // it.
    std::function<void(const std::string&)> callback() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            notices.push_back(text);
        };
    }
    // Returns a copy made under the lock, so the caller can read it while further notices arrive.
    std::vector<std::string> copy() {
        std::lock_guard lock(mutex);
        return notices;
    }
};

// Runs `first_start` with the welcome closed by its button; true when the welcome was shown.
bool run_whole_first_start(const LiveSettings& settings, Told& told) {
    NextWindow watcher(NextWindow::modal,
                       [&](QWidget* window) { click_start(*qobject_cast<QDialog*>(window)); });
    first_start(settings, told.callback());
    return watcher.seen();
}

TEST(FirstStart, TheWelcomeIsShownUntilOnboardedIsSet) {
    struct Row {
        const char* file;  // null: no settings file
        bool shown;
    };
    const Row rows[] = {
        {nullptr, true},
        {"not json", true},
        {"{\"onboarded\": false}", true},
        {"{\"onboarded\": 0}", true},
        {"{\"onboarded\": \"\"}", true},
        {"{\"onboarded\": null}", true},
        {"{\"onboarded\": \"no\"}", false},
        {"{\"onboarded\": true}", false},
        {"{\"onboarded\": 2}", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file ? row.file : "no file");
        TempHome home;
        if (row.file) home.write(".dictation.json", row.file);
        // Kept to show below that a start without a welcome leaves the file exactly as it was.
        const std::string before = home.read(".dictation.json");
        EXPECT_EQ(run_first_start(click_start), row.shown);
        if (row.shown) {
            // Also holds for the row that is not valid JSON: after the welcome the file can be
            // loaded and has the key.
            EXPECT_EQ(_load_config()["onboarded"], Json(true));
            // Once written, the next start skips it.
            EXPECT_FALSE(run_first_start(click_start));
        } else {
            EXPECT_EQ(home.read(".dictation.json"), before);
        }
    }
}

TEST(FirstStart, EveryWayOfClosingTheWelcomeWritesOnboarded) {
    const std::pair<const char*, std::function<void(QDialog&)>> ways[] = {
        {"button", click_start},
        {"window close button", [](QDialog& d) { d.close(); }},
        {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    };
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        TempHome home;
        // Windows line endings and two-space indentation, with one key already present. Adding
        // onboarded must preserve all three and only extend the object.
        home.write(".dictation.json", "{\r\n  \"hotkey\": \"ctrl\"\r\n}");
        ASSERT_TRUE(run_first_start(close));
        EXPECT_EQ(home.read(".dictation.json"), "{\r\n  \"hotkey\": \"ctrl\",\r\n  \"onboarded\": true\r\n}");
    }
}

TEST(FirstStart, AnUnwritableSettingsFileShowsTheWelcomeAgainNextTime) {
    TempHome home;
    // A directory in the place of the settings file makes writing fail.
    std::filesystem::create_directory(config_path());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(run_first_start(click_start));
    // Nothing was saved, so the second start must ask again; remembering the answer in memory
    // alone would fail here.
    EXPECT_TRUE(run_first_start(click_start));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("kon config niet opslaan:"), std::string::npos) << log;
}

TEST(FirstStart, AServiceWithoutTheChosenLanguageIsNamedOnceAndNotAgain) {
    TempHome home;
    test::FakeService service;
    // The service knows only English while the settings default to Dutch, which is what triggers
    // the notice.
    service.answer("GET /languages",
                   test::FakeAnswer::json(200, {{"every_language", false}, {"languages", {"en"}}}));
    const LiveSettings settings = settings_with({{"DICTATION_BASE_URL", service.base_url()}});
    ASSERT_EQ(settings.language(), "nl") << "the default language";
    Told told;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run_whole_first_start(settings, told));
    // The notice comes from the worker after first_start has returned, so the test polls for it
    // for up to ten seconds.
    ASSERT_TRUE(test::poll_until([&] { return !told.copy().empty(); }, std::chrono::seconds(10)));
    const auto notices = told.copy();
    ASSERT_EQ(notices.size(), 1u);
    // Searching backwards from position 0 finds the text only at the very start, so this is a
    // prefix check.
    EXPECT_EQ(notices[0].rfind("De Mirla-server herkent geen Nederlands. Kies 'Engels' onder Talen", 0), 0u)
        << notices[0];
    EXPECT_NE(notices[0].find("--whisper-url"), std::string::npos) << notices[0];

    // The first run wrote onboarded, so this one shows no welcome and must not ask for the
    // languages either.
    EXPECT_FALSE(run_whole_first_start(settings, told));
    // Whatever a second start would have asked has had time to arrive.
    EXPECT_FALSE(test::poll_until([&] { return service.requests("GET /languages").size() > 1; },
                                  std::chrono::milliseconds(500)));
    EXPECT_EQ(told.copy().size(), 1u);
    // Capture ends after the second start, so the log covers both runs; the notice must be printed
    // there as well as passed to the callback.
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[!!] " + notices[0] + "\n"), std::string::npos) << log;
}

TEST(FirstStart, LegacyDirectModeAsksNoLanguages) {
    TempHome home;
    test::FakeService service;
    // A server URL together with an API key puts the settings in legacy direct mode, which the
    // assertion below confirms.
    const LiveSettings settings = settings_with({{"DICTATION_BASE_URL", service.base_url()},
                                                 {"DICTATION_SERVER_URL", service.base_url() + "/transcribe"},
                                                 {"DICTATION_API_KEY", "sleutel"}});
    ASSERT_TRUE(settings.fixed().LEGACY_DIRECT);
    Told told;
    ASSERT_TRUE(run_whole_first_start(settings, told));
    // The welcome is still shown in this mode, but the service must receive no request of any kind
    // for half a second.
    EXPECT_FALSE(
        test::poll_until([&] { return !service.requests().empty(); }, std::chrono::milliseconds(500)));
}

TEST(WelcomeDialog, HasItsTitleWidthStyleAndTexts) {
    WelcomeDialog dialog;
    EXPECT_EQ(dialog.parent(), nullptr);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Welkom bij Mirla");
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dialog.minimumWidth(), 470);
    EXPECT_EQ(dialog.maximumWidth(), 470);
    // Compared as one exact string, so a change of style in the dialog has to be repeated here.
    EXPECT_EQ(dialog.styleSheet().toStdString(),
              "QDialog { background:#191a1c; }"
              "QLabel#title { color:#ffffff; font:600 19pt 'Segoe UI'; }"
              "QLabel#subtitle { color:#9aa0a6; font:10pt 'Segoe UI'; }"
              "QLabel#body { color:#e8eaed; font:11pt 'Segoe UI'; }"
              "QPushButton#save { background:#3b6cf2; color:white; border:none; border-radius:8px; "
              "padding:10px 26px; font:600 10pt 'Segoe UI'; }"
              "QPushButton#save:hover { background:#2f59cc; }");

    auto* column = qobject_cast<QVBoxLayout*>(dialog.layout());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->contentsMargins(), QMargins(30, 26, 30, 24));
    EXPECT_EQ(column->spacing(), 0);
    // Header, 18, title, 3, subtitle, 20, body, 24, button row.
    ASSERT_EQ(column->count(), 9);
    // The odd positions hold the fixed spaces. The layout's own spacing is 0, so these four alone
    // set the vertical gaps between the parts.
    for (auto [index, space] : {std::pair{1, 18}, {3, 3}, {5, 20}, {7, 24}}) {
        ASSERT_NE(column->itemAt(index)->spacerItem(), nullptr) << index;
        EXPECT_EQ(column->itemAt(index)->sizeHint().height(), space) << index;
    }
    EXPECT_EQ(qobject_cast<QLabel*>(column->itemAt(2)->widget())->objectName(), "title");
    EXPECT_EQ(dialog.findChild<QLabel*>("title")->text().toStdString(), "Welkom");
    EXPECT_EQ(dialog.findChild<QLabel*>("subtitle")->text().toStdString(), "Zo dicteer je met Mirla:");
    const QLabel* body = dialog.findChild<QLabel*>("body");
    EXPECT_TRUE(body->wordWrap());
    EXPECT_EQ(body->textFormat(), Qt::RichText);
    EXPECT_EQ(body->text().toStdString(),
              "<div style=\"line-height:165%\">"
              "<b>1.</b>&nbsp;&nbsp;Houd <b>Ctrl&nbsp;+&nbsp;Shift</b> ingedrukt en spreek.<br>"
              "<b>2.</b>&nbsp;&nbsp;Laat los, en je tekst verschijnt waar je cursor staat.<br>"
              "<b>3.</b>&nbsp;&nbsp;Het menu (microfoon, taal, geschiedenis): klik op het Mirla-icoon in het "
              "systeemvak, of op de <b>pill</b> die onderaan je scherm verschijnt zodra je in een tekstveld "
              "staat.</div>");
    const QPushButton* button = dialog.findChild<QPushButton*>("save");
    EXPECT_EQ(button->text().toStdString(), "Aan de slag");
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);

    // However long the text, the dialog stays 470 wide and the body wraps inside it.
    dialog.adjustSize();
    EXPECT_EQ(dialog.width(), 470);
    // The side margins of 30 each take 60 of the 470, which leaves at most 410 for the text.
    EXPECT_LE(body->width(), 470 - 60);
    EXPECT_GT(body->height(), 3 * body->fontMetrics().height());
}

}  // namespace
}  // namespace mirla
