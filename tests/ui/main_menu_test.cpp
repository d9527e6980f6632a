/*
 * Builds the pill's menu on a rig with a fake service and a fake desktop, then compares it as text
 * or triggers an entry and looks at the effect. describe() turns a menu into one line per
 * top-level entry, and find() fetches an entry by its exact text, from submenus too. A built menu
 * shows the state of that moment, so the tests build a new one after a change. The look-up of the
 * e-mail address goes on in the background, so tests that start signed in first wait until
 * fetches_in_flight() is zero.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <thread>

#include "engine/engine_test_access.h"
#include "pill_rig.h"
#include "settings/settings_file.h"
#include "support/child_process.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::FakeAnswer;
using test::PillRig;
using test::Situation;
using Lines = std::vector<std::string>;

// Writes the tick box, the text, " (uit)" for a disabled entry and then the submenu, in that
// order. A submenu stays on its parent's line: " >" and then " | " before each inner entry, as in
// "Talen > | [ ] Automatisch (NL/EN) | [x] Nederlands | [ ] Engels".
std::string describe(const QAction* action) {
    if (action->isSeparator()) return "---";
    std::string line;
    // An entry without a box differs from one with an empty box, so a lost checkable flag shows up
    // in the comparison.
    if (action->isCheckable()) line += action->isChecked() ? "[x] " : "[ ] ";
    line += action->text().toStdString();
    if (!action->isEnabled()) line += " (uit)";
    if (const QMenu* sub = action->menu()) {
        line += " >";
        for (const QAction* item : sub->actions()) line += " | " + describe(item);
    }
    return line;
}

// Keeps the order of the menu, so comparing two lists checks the places of entries and separators
// as well.
Lines describe(const QMenu& menu) {
    Lines lines;
    for (const QAction* action : menu.actions()) lines.push_back(describe(action));
    return lines;
}

// Searches depth first and compares the whole text, so "Ctrl" passes over "Ctrl + Shift", which
// stands before it. The result belongs to the menu and is valid only as long as the menu lives; it
// is null when no entry has the text.
QAction* find(const QMenu& menu, const std::string& text) {
    for (QAction* action : menu.actions()) {
        if (action->text().toStdString() == text) return action;
        if (action->menu())
            if (QAction* inner = find(*action->menu(), text)) return inner;
    }
    return nullptr;
}

// Joins the entries of one row to a shared tail. The left side is taken by value, so the row's
// temporary list can be extended and handed back.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The tick stands for language "nl", as the one in KEYS_CS below stands for Ctrl + Shift. Rows
// with another choice write the whole line out.
const std::string TALEN_NL = "Talen > | [ ] Automatisch (NL/EN) | [x] Nederlands | [ ] Engels";
const std::string KEYS_CS = "Opnametoets > | [x] Ctrl + Shift | [ ] Ctrl | [ ] Ctrl + Alt | [ ] Shift + Alt";
// The inner separators come out as "---" between the bars, and the line that no microphone was
// found is a disabled entry, hence its "(uit)".
const std::string MIC_NONE =
    "Microfoon > | [x] Systeemstandaard (volgt Linux) | --- | (geen microfoon gevonden) (uit) | --- | "
    "Microfoon testen (spreek even)";
// The end of the menu while the engine holds neither a last text nor a failed recording: both
// entries are present but disabled. The two rows that hold one of them spell out their own tail.
const Lines TAIL_EMPTY = {"---",
                          "Transcriptiegeschiedenis",
                          "Plak laatste transcriptie (uit)",
                          "Laatste opname opnieuw versturen (uit)",
                          "---",
                          "Uitleg",
                          "Afsluiten"};
const FakeAnswer ANNA = FakeAnswer::json(200, {{"email", "anna@example.nl"}});

// The situation shapes the rig while it is built; the four flags are applied to the finished rig
// by separate calls.
struct MenuRow {
    const char* name;
    Situation situation;
    bool tray, snoozed, last_text, last_failed;
    Lines expected;
};

TEST(MainMenu, ItemsFollowTheSituation) {
    // The rows differ in few points so that a failure shows its cause. Direct mode wins over being
    // signed in: no account block. 'Alleen tonen in tekstvelden' needs both a tray icon and UI
    // Automation, while 'Leren van mijn verbeteringen' needs only the latter. The hotkey
    // "alt+ctrl" ticks nothing, not even Ctrl + Alt, because another order of the same keys does
    // not match.
    const MenuRow rows[] = {
        {"legacy direct mode: no account block",
         {.legacy_direct = true, .signed_in = true},
         true,
         false,
         false,
         false,
         Lines{"Verberg voor 1 uur", "Instellingen", "Woordenlijst", MIC_NONE, TALEN_NL, KEYS_CS,
               "[x] Alleen tonen in tekstvelden", "[ ] Leren van mijn verbeteringen"} +
             TAIL_EMPTY},
        {"signed in with an address",
         {.signed_in = true, .me = ANNA},
         true,
         false,
         false,
         false,
         Lines{"✓ anna@example.nl (uit)", "Uitloggen", "---", "Verberg voor 1 uur", "Instellingen",
               "Woordenlijst", MIC_NONE, TALEN_NL, KEYS_CS, "[x] Alleen tonen in tekstvelden",
               "[ ] Leren van mijn verbeteringen"} +
             TAIL_EMPTY},
        {"signed in, address not found",
         {.signed_in = true},
         true,
         false,
         false,
         false,
         Lines{"✓ Ingelogd (uit)", "Uitloggen", "---", "Verberg voor 1 uur", "Instellingen", "Woordenlijst",
               MIC_NONE, TALEN_NL, KEYS_CS, "[x] Alleen tonen in tekstvelden",
               "[ ] Leren van mijn verbeteringen"} +
             TAIL_EMPTY},
        {"signed out",
         {},
         true,
         false,
         false,
         false,
         Lines{"Inloggen", "---", "Verberg voor 1 uur", "Instellingen", "Woordenlijst", MIC_NONE, TALEN_NL,
               KEYS_CS, "[x] Alleen tonen in tekstvelden", "[ ] Leren van mijn verbeteringen"} +
             TAIL_EMPTY},
        {"snoozed",
         {.legacy_direct = true},
         true,
         true,
         false,
         false,
         Lines{"Hervatten", "Instellingen", "Woordenlijst", MIC_NONE, TALEN_NL, KEYS_CS,
               "[x] Alleen tonen in tekstvelden", "[ ] Leren van mijn verbeteringen"} +
             TAIL_EMPTY},
        {"autohide off",
         {.legacy_direct = true, .autohide = false},
         true,
         false,
         false,
         false,
         Lines{"Verberg voor 1 uur", "Instellingen", "Woordenlijst", MIC_NONE, TALEN_NL, KEYS_CS,
               "[ ] Alleen tonen in tekstvelden", "[ ] Leren van mijn verbeteringen"} +
             TAIL_EMPTY},
        {"no tray icon",
         {.legacy_direct = true},
         false,
         false,
         false,
         false,
         Lines{"Verberg voor 1 uur", "Instellingen", "Woordenlijst", MIC_NONE, TALEN_NL, KEYS_CS,
               "[ ] Leren van mijn verbeteringen"} +
             TAIL_EMPTY},
        {"no UI Automation",
         {.ui_automation = false, .legacy_direct = true},
         true,
         false,
         false,
         false,
         Lines{"Verberg voor 1 uur", "Instellingen", "Woordenlijst", MIC_NONE, TALEN_NL, KEYS_CS} +
             TAIL_EMPTY},
        {"language and hotkey outside their tables",
         {.legacy_direct = true, .language = "de", .hotkey = "alt+ctrl"},
         false,
         false,
         false,
         false,
         Lines{"Verberg voor 1 uur", "Instellingen", "Woordenlijst", MIC_NONE,
               "Talen > | [ ] Automatisch (NL/EN) | [ ] Nederlands | [ ] Engels",
               "Opnametoets > | [ ] Ctrl + Shift | [ ] Ctrl | [ ] Ctrl + Alt | [ ] Shift + Alt",
               "[ ] Leren van mijn verbeteringen"} +
             TAIL_EMPTY},
        {"other language and hotkey",
         {.legacy_direct = true, .language = "auto", .hotkey = "shift+alt"},
         false,
         false,
         false,
         false,
         Lines{"Verberg voor 1 uur", "Instellingen", "Woordenlijst", MIC_NONE,
               "Talen > | [x] Automatisch (NL/EN) | [ ] Nederlands | [ ] Engels",
               "Opnametoets > | [ ] Ctrl + Shift | [ ] Ctrl | [ ] Ctrl + Alt | [x] Shift + Alt",
               "[ ] Leren van mijn verbeteringen"} +
             TAIL_EMPTY},
        {"last text held",
         {.legacy_direct = true},
         false,
         false,
         true,
         false,
         Lines{"Verberg voor 1 uur", "Instellingen", "Woordenlijst", MIC_NONE, TALEN_NL, KEYS_CS,
               "[ ] Leren van mijn verbeteringen", "---", "Transcriptiegeschiedenis",
               "Plak laatste transcriptie", "Laatste opname opnieuw versturen (uit)", "---", "Uitleg",
               "Afsluiten"}},
        {"failed recording held",
         {.legacy_direct = true},
         false,
         false,
         false,
         true,
         Lines{"Verberg voor 1 uur", "Instellingen", "Woordenlijst", MIC_NONE, TALEN_NL, KEYS_CS,
               "[ ] Leren van mijn verbeteringen", "---", "Transcriptiegeschiedenis",
               "Plak laatste transcriptie (uit)", "Laatste opname opnieuw versturen", "---", "Uitleg",
               "Afsluiten"}},
    };
    for (const MenuRow& row : rows) {
        SCOPED_TRACE(row.name);
        PillRig rig(row.situation);
        if (row.tray) rig.give_tray();
        // Snoozed before the menu is built, which then offers "Hervatten" in place of "Verberg
        // voor 1 uur".
        if (row.snoozed) rig.pill->_snooze_1h();
        if (row.last_text) EngineTestAccess::set_last_text(*rig.engine, "hallo wereld");
        if (row.last_failed)
            EngineTestAccess::set_last_failed(*rig.engine, FailedRecording{{1, 2, 3}, "kate", 1.5});
        // A signed-in rig starts looking up the address as soon as it is built. Without this wait
        // the row with an address could still show "✓ Ingelogd (uit)".
        ASSERT_TRUE(test::poll_until([&] { return rig.pill->_email->fetches_in_flight() == 0; }, 5s));
        EXPECT_EQ(describe(*rig.pill->_build_menu()), row.expected);
    }
}

// Building the menu does not wait for the look-up it starts. The count goes from 1 (the rig's own
// fetch, answered with 404) to 2 (the first opening) and stays there once the address is known.
TEST(MainMenu, SignedInWithoutAnAddressFetchesOnEveryOpeningAndShowsItNextTime) {
    PillRig rig({.signed_in = true, .me = FakeAnswer::json(404, {{"detail", "Not Found"}})});
    ASSERT_TRUE(test::poll_until([&] { return rig.pill->_email->fetches_in_flight() == 0; }, 5s));
    ASSERT_EQ(rig.service.requests("GET /me").size(), 1u);

    // Changed after the first fetch has ended and before the menu is built, so exactly the second
    // fetch gets the address.
    rig.service.answer("GET /me", ANNA);
    EXPECT_EQ(describe(*rig.pill->_build_menu())[0], "✓ Ingelogd (uit)");
    // The second build must come after the answer, or it would show the old label and start a
    // fetch of its own.
    ASSERT_TRUE(test::poll_until([&] { return rig.pill->_email->fetches_in_flight() == 0; }, 5s));
    EXPECT_EQ(rig.service.requests("GET /me").size(), 2u);
    EXPECT_EQ(describe(*rig.pill->_build_menu())[0], "✓ anna@example.nl (uit)");
    // An address held: no more fetches.
    std::this_thread::sleep_for(200ms);
    // The second build had the address and asked nothing; the pause gives a stray request the time
    // to arrive before the count is read.
    EXPECT_EQ(rig.service.requests("GET /me").size(), 2u);
}

TEST(MainMenuDeathTest, NoThreadForTheAddressLookUpIsLoggedAndLeavesNoFetchInFlight) {
    // In this style the child process starts the test program again and runs this test from the
    // top, so it builds its own rig before the stack size is changed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the fake service runs threads
    // The 404 leaves the address unknown, so opening the menu tries to start another look-up.
    PillRig rig({.signed_in = true, .me = FakeAnswer::json(404, {{"detail", "Not Found"}})});
    ASSERT_TRUE(test::poll_until([&] { return rig.pill->_email->fetches_in_flight() == 0; }, 5s));
    // In a child where every new thread asks for a stack larger than any address space.
    const auto open_menu_without_threads = [&] {
        // The death test matches its pattern against stderr, while the log line goes to stdout;
        // this sends stdout there too.
        dup2(2, 1);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
        // Applies to threads created from now on without attributes of their own. Those already
        // running, the fake service's among them, keep their stacks.
        pthread_setattr_default_np(&huge);
        const Lines menu = describe(*rig.pill->_build_menu());
        // Exit code 0 needs both the label without an address and a count back at zero: a count
        // left at one would look like a fetch that never ends. _exit skips destructors, so the rig
        // is not taken down in a process that can start no threads.
        _exit(menu.at(0) == "✓ Ingelogd (uit)" && rig.pill->_email->fetches_in_flight() == 0 ? 0 : 1);
    };
    // Both the exit code and the text must fit; the pattern asks for at least one character of
    // reason after the colon.
    EXPECT_EXIT(open_menu_without_threads(), testing::ExitedWithCode(0),
                "\\[!\\] kon e-mailadres niet ophalen: [^\n]+\n");
}

// A choice has to reach the settings object and the file, and the hotkey also the running engine,
// without a restart.
TEST(MainMenu, ChoicesChangeTheLiveSettingAndWriteTheirJsonType) {
    PillRig rig({.language = "nl", .hotkey = "ctrl+shift"});
    rig.give_tray();
    // The unknown key "zeta" and the Windows line ends stand for a file edited by hand: saving a
    // choice must keep what it does not know.
    rig.home.write(".dictation.json", "{\r\n  \"zeta\": 1,\r\n  \"language\": \"nl\"\r\n}");

    // The menu is a temporary that lives until the end of this statement, so the entry still
    // exists while it is triggered.
    find(*rig.pill->_build_menu(), "Engels")->trigger();
    EXPECT_EQ(rig.settings.language(), "en");
    find(*rig.pill->_build_menu(), "Ctrl")->trigger();
    EXPECT_EQ(rig.settings.hotkey(), "ctrl");
    EXPECT_EQ(EngineTestAccess::req(*rig.engine), ModSet{Mod::ctrl});

    // Hidden first, so that the visible pill below can only come from switching the option off.
    rig.pill->hide();
    find(*rig.pill->_build_menu(), "Alleen tonen in tekstvelden")->trigger();
    EXPECT_FALSE(rig.settings.autohide());
    EXPECT_TRUE(rig.pill->isVisible());

    Json file = _load_config();
    // The text fixes the order as well: "zeta" stays in front, "language" is replaced in its place
    // and the new keys follow in the order of the choices.
    EXPECT_EQ(file.dump(), R"({"zeta":1,"language":"en","hotkey":"ctrl","autohide":false})");
    EXPECT_TRUE(file["autohide"].is_boolean());

    // A new menu, now without the tick, so the same entry switches the option back on.
    find(*rig.pill->_build_menu(), "Alleen tonen in tekstvelden")->trigger();
    EXPECT_TRUE(rig.settings.autohide());
    EXPECT_EQ(_load_config()["autohide"], Json(true));

    // From then on Ctrl alone records.
    rig.desktop.press(KeyId::LeftCtrl);
    EXPECT_EQ(rig.engine->state(), EngineState::recording);
    rig.desktop.release(KeyId::LeftCtrl);
}

TEST(MainMenu, ASettingsFileThatCannotBeWrittenStillChangesTheLiveSetting) {
    PillRig rig;
    // A directory in the file's place makes writing fail for every user, root included, which
    // taking away permissions would not.
    std::filesystem::create_directory(config_path());
    testing::internal::CaptureStdout();
    find(*rig.pill->_build_menu(), "Engels")->trigger();
    find(*rig.pill->_build_menu(), "Shift + Alt")->trigger();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.settings.language(), "en");
    EXPECT_EQ(rig.settings.hotkey(), "shift+alt");
    // One such line is enough here; the two checks above show that neither failure held back its
    // setting.
    EXPECT_NE(log.find("kon config niet opslaan:"), std::string::npos) << log;
}

TEST(MainMenu, SnoozeAndResumeItems) {
    PillRig rig({.legacy_direct = true});
    rig.give_tray();
    // Snoozing must reach the engine as well as the pill. The next step needs a new menu, as this
    // one was built without "Hervatten".
    find(*rig.pill->_build_menu(), "Verberg voor 1 uur")->trigger();
    EXPECT_TRUE(rig.engine->is_snoozed());
    EXPECT_FALSE(rig.pill->isVisible());
    find(*rig.pill->_build_menu(), "Hervatten")->trigger();
    EXPECT_FALSE(rig.engine->is_snoozed());
    EXPECT_TRUE(rig.pill->isVisible());
}

TEST(MainMenu, PasteLastPutsTheLastTextAtTheCaretAgain) {
    PillRig rig({.legacy_direct = true});
    EngineTestAccess::set_last_text(*rig.engine, "hallo wereld");
    find(*rig.pill->_build_menu(), "Plak laatste transcriptie")->trigger();
    // The paste may come after trigger() has returned, so the test waits for the first keystroke
    // and then checks that it is the only one.
    EXPECT_TRUE(test::poll_until([&] { return !rig.desktop.keystrokes().empty(); }, 3s));
    ASSERT_EQ(rig.desktop.keystrokes().size(), 1u);
    EXPECT_EQ(rig.desktop.keystrokes()[0].text, "hallo wereld");
}

TEST(MainMenu, ResendLastPostsTheFailedRecordingAgain) {
    PillRig rig({.legacy_direct = true});
    // Set before the entry is triggered, so the resent recording is sure to get this text back.
    rig.service.answer("POST /transcribe", FakeAnswer::json(200, {{"text", "opnieuw"}}));
    EngineTestAccess::set_last_failed(*rig.engine, FailedRecording{{'R', 'I', 'F', 'F'}, "kate", 1.5});
    find(*rig.pill->_build_menu(), "Laatste opname opnieuw versturen")->trigger();
    EXPECT_TRUE(test::poll_until([&] { return rig.service.requests("POST /transcribe").size() == 1; }, 5s));
    EXPECT_TRUE(test::poll_until([&] { return !rig.desktop.keystrokes().empty(); }, 5s));
    // Follows the resend to its end: the post, the pasted text, then an idle engine, so the rig is
    // not taken down halfway through.
    EXPECT_TRUE(test::poll_until([&] { return rig.engine->state() == EngineState::idle; }, 5s));
}

TEST(MainMenu, AfsluitenEndsTheEventLoop) {
    PillRig rig({.legacy_direct = true});
    // Kept in a variable because the entry is triggered later, from inside the event loop.
    const std::unique_ptr<QMenu> menu = rig.pill->_build_menu();
    // A zero timer fires only once exec() runs; ending the loop before it has started would have
    // no effect.
    QTimer::singleShot(0, [&] { find(*menu, "Afsluiten")->trigger(); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the entry does nothing, the loop ends after five seconds with 7, which fails the
    // comparison with 0 instead of hanging the test.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(MainMenu, TrayClicksOpenTheMenuAMiddleClickDoesNot) {
    struct Row {
        QSystemTrayIcon::ActivationReason reason;
        bool opens;
    };
    for (const Row& row : {Row{QSystemTrayIcon::Trigger, true}, Row{QSystemTrayIcon::Context, true},
                           Row{QSystemTrayIcon::DoubleClick, true}, Row{QSystemTrayIcon::MiddleClick, false},
                           Row{QSystemTrayIcon::Unknown, false}}) {
        SCOPED_TRACE(row.reason);
        PillRig rig({.legacy_direct = true});
        rig.give_tray();
        bool opened = false;
        QTimer closer;
        // An open menu can run its own event loop and hold up the call that opened it. A timer
        // still fires in there, so it is the one that notes the popup and closes it.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                opened = true;
                popup->close();
            }
        });
        // Repeats every 10 ms, since the popup opens at a moment not known beforehand.
        closer.start(10);
        // Put off until the wait below, when the closer is already running.
        QTimer::singleShot(0, [&] { rig.pill->_tray_activated(row.reason); });
        // Runs the event loop for the full 300 ms. For the clicks that must not open a menu, this
        // is the time in which none may appear.
        QTest::qWait(300);
        EXPECT_EQ(opened, row.opens);
        // The flag must be down again after the menu has closed, as well as when none was opened.
        EXPECT_FALSE(rig.pill->_menu_open);
    }
}

}  // namespace
}  // namespace mirla

namespace mirla {
namespace {

TEST(MainMenu, WebAppItemsOpenTheirPagesAndUitloggenSignsOut) {
    struct Row {
        const char* item;
        const char* page;
    };
    PillRig rig({.signed_in = true, .me = ANNA});
    ASSERT_TRUE(test::poll_until([&] { return rig.pill->_email->fetches_in_flight() == 0; }, 5s));
    // The rig keeps all opened addresses, so the wait is for a total of 1, 2 and then 3.
    std::size_t pages = 0;
    for (const Row& row : {Row{"Instellingen", "/app#instellingen"}, Row{"Woordenlijst", "/app#woorden"},
                           Row{"Uitleg", "/app#uitleg"}}) {
        SCOPED_TRACE(row.item);
        find(*rig.pill->_build_menu(), row.item)->trigger();
        ++pages;
        // Without the stop on failure, back() would read the page of the previous row, or an empty
        // list in the first.
        ASSERT_TRUE(test::poll_until([&] { return rig.opened->urls().size() == pages; }, 5s));
        EXPECT_EQ(rig.opened->urls().back(), rig.service.base_url() + row.page);
    }

    testing::internal::CaptureStdout();
    find(*rig.pill->_build_menu(), "Uitloggen")->trigger();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[OK] uitgelogd"), std::string::npos) << log;
    // Signing out empties the stored tokens and forgets the address, so a newly built menu starts
    // with "Inloggen" instead of the account line.
    EXPECT_EQ(rig.tokens->pair, TokenPair{});
    EXPECT_EQ(rig.pill->_email->address(), std::nullopt);
    EXPECT_EQ(describe(*rig.pill->_build_menu())[0], "Inloggen");
}

}  // namespace
}  // namespace mirla
