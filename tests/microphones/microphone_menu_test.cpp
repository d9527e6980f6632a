/*
 * Builds the microphone submenu through a pill on fake audio and compares what it shows with lists
 * of plain text lines. Choices made by trigger, mouse or key are followed into the live settings
 * and the saved config, and then back into the marks of the same menu. The microphone test is
 * started from the shown submenu and, in the last case, on a menu object of its own whose work
 * launcher throws. Tests that need a visible submenu must build it first, because the helper that
 * shows it takes the menu the pill already holds.
 */
#include "microphones/microphone_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <system_error>

#include "microphones/stay_open_menu.h"
#include "next_window.h"
#include "pill_rig.h"
#include "settings/settings_file.h"
#include "support/child_process.h"
#include "support/log_lines.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::PillRig;
using Lines = std::vector<std::string>;

// The submenu as a reader sees it: "[x] " / "[ ] " for checkable entries, " (uit)" for disabled ones.
Lines entries(const QMenu& menu) {
    Lines lines;
    for (const QAction* a : menu.actions()) {
        if (a->isSeparator()) {
            lines.push_back("---");
            continue;
        }
        // An entry that cannot be checked gets no box at all, so a lost checkable flag shows up as
        // a different line, not as "[ ] ".
        std::string line = a->isCheckable() ? (a->isChecked() ? "[x] " : "[ ] ") : "";
        line += a->text().toStdString() + (a->isEnabled() ? "" : " (uit)");
        lines.push_back(line);
    }
    return lines;
}

// Matches the whole text, and the circle and "(nu actief)" are part of it: "○ Headset" is found
// only while Headset is neither preferred nor active. Gives null when nothing matches.
QAction* entry(const QMenu& menu, const std::string& text) {
    for (QAction* a : menu.actions())
        if (a->text().toStdString() == text) return a;
    return nullptr;
}

// A rig whose audio lists "Ingebouwd" (the system default) and "Headset" on one host API.
struct MicRig : PillRig {
    explicit MicRig(const std::string& device = "") : PillRig(test::Situation{.legacy_direct = true}) {
        // The numbers are positions in device_list: 0 is Ingebouwd, 1 is Headset. The openable set
        // and default_input below use the same numbering.
        audio.apis = std::vector<HostApiInfo>{{"ALSA", {0, 1}}};
        audio.device_list = std::vector<DeviceInfo>{{"Ingebouwd", 2}, {"Headset", 1}};
        audio.openable = {0, 1};
        audio.default_input = 0;
        // An empty name means no preference, so the system default is followed.
        settings.set_device(device);
    }
};

const std::string DEFAULT_ENTRY = "Systeemstandaard (volgt Linux)";
const std::string TEST_ENTRY = "Microfoon testen (spreek even)";

TEST(MicrophoneMenu, EntriesAndMarksFollowThePreference) {
    struct Row {
        const char* what;
        std::string device;
        bool no_devices;
        Lines expected;
    };
    // "●" stands before the preferred device, "○" before the others, and "(nu actief)" follows the
    // one that would record. With "USB Mic" saved but absent, the default entry stays unmarked
    // while Ingebouwd has both the check and "(nu actief)".
    const Row rows[] = {
        {"no usable device",
         "",
         true,
         {"[x] " + DEFAULT_ENTRY, "---", "(geen microfoon gevonden) (uit)", "---", TEST_ENTRY}},
        {"following the default: the default entry and the default device are marked",
         "",
         false,
         {"[x] " + DEFAULT_ENTRY, "---", "[x] ○ Ingebouwd  (nu actief)", "[ ] ○ Headset", "---", TEST_ENTRY}},
        {"a connected preference, saved in small letters",
         "headset",
         false,
         {"[ ] " + DEFAULT_ENTRY, "---", "[ ] ○ Ingebouwd", "[x] ● Headset  (nu actief)", "---", TEST_ENTRY}},
        {"an unplugged preference: a warning, and the default records",
         "USB Mic",
         false,
         {"⚠ Voorkeur 'USB Mic' niet verbonden. Nu actief: Ingebouwd (uit)", "---", "[ ] " + DEFAULT_ENTRY,
          "---", "[x] ○ Ingebouwd  (nu actief)", "[ ] ○ Headset", "---", TEST_ENTRY}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MicRig rig(row.device);
        // Emptied before the build, since the entries are made from the device list at that
        // moment.
        if (row.no_devices) rig.audio.device_list = std::vector<DeviceInfo>{};
        QMenu* menu = rig.pill->_build_mic_menu();
        EXPECT_EQ(menu->title().toStdString(), "Microfoon");
        EXPECT_EQ(entries(*menu), row.expected);
    }
}

TEST(MicrophoneMenu, TheMainMenuCarriesItAndRefreshesTheListOnlyWithoutAnOpenStream) {
    MicRig rig;
    // Counted after the rig is up, so that refreshes during its construction do not matter; the
    // build below must add exactly one.
    const int before = rig.audio.reinits();
    const std::unique_ptr<QMenu> menu = rig.pill->_build_menu();
    QMenu* mics = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == "Microfoon") mics = a->menu();
    ASSERT_NE(mics, nullptr);
    EXPECT_EQ(mics, rig.pill->_mic_menu());
    EXPECT_EQ(rig.audio.reinits(), before + 1);

    // Holding Ctrl and Shift starts a dictation, which opens the stream the second build has to
    // respect.
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    ASSERT_TRUE(rig.engine->stream_open().load());
    // A fresh count, as opening the stream may have changed it.
    const int recording = rig.audio.reinits();
    rig.pill->_build_menu();
    EXPECT_EQ(rig.audio.reinits(), recording) << "a refresh would pull the recording's stream away";
    EXPECT_TRUE(rig.engine->stream_open().load());
    rig.desktop.release(KeyId::LeftShift);
    rig.desktop.release(KeyId::LeftCtrl);
}

TEST(MicrophoneMenu, ChoosingMovesTheMarksInPlaceAndSavesTheName) {
    MicRig rig;
    // The file starts with another setting, to show that saving a choice adds "device" and keeps
    // "language".
    rig.home.write(".dictation.json", "{\r\n  \"language\": \"nl\"\r\n}");
    QMenu* menu = rig.pill->_build_mic_menu();
    QAction* headset = entry(*menu, "○ Headset");
    ASSERT_NE(headset, nullptr);

    // The pointer is kept for the second trigger below: by then the text reads "● Headset  (nu
    // actief)" and a lookup by the old text would find nothing.
    headset->trigger();
    EXPECT_EQ(rig.settings.device(), "Headset");
    EXPECT_EQ(_load_config().dump(), R"({"language":"nl","device":"Headset"})");
    EXPECT_EQ(rig.pill->_mic_menu(), menu) << "marks move in place; the list is not rebuilt";
    const Lines chosen = {"[ ] " + DEFAULT_ENTRY,       "---", "[ ] ○ Ingebouwd",
                          "[x] ● Headset  (nu actief)", "---", TEST_ENTRY};
    EXPECT_EQ(entries(*menu), chosen);

    // An entry that is marked already stays marked (Qt's own toggle is undone).
    headset->trigger();
    EXPECT_EQ(entries(*menu), chosen);

    entry(*menu, DEFAULT_ENTRY)->trigger();
    EXPECT_EQ(rig.settings.device(), "");
    // Going back to the default writes an empty name over "Headset"; the stale name must not
    // survive in the file.
    EXPECT_EQ(_load_config()["device"], Json(""));
    EXPECT_EQ(entries(*menu), (Lines{"[x] " + DEFAULT_ENTRY, "---", "[x] ○ Ingebouwd  (nu actief)",
                                     "[ ] ○ Headset", "---", TEST_ENTRY}));
}

// The submenu shown on its own, with the pointer or keyboard on one of its entries.
struct OpenSubmenu {
    // Needs a submenu built earlier by _build_mic_menu. popup returns at once, unlike exec, so the
    // wait is what makes sure the window can take mouse and key events.
    explicit OpenSubmenu(MicRig& rig) : menu(*rig.pill->_mic_menu()) {
        menu.popup(QPoint(100, 100));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu));
    }
    // In the menu's own coordinates, as QTest's mouse calls expect. The text must be that of an
    // entry present now.
    QPoint centre_of(const std::string& text) { return menu.actionGeometry(entry(menu, text)).center(); }
    QMenu& menu;
};

TEST(StayOpenMenu, MouseAndKeysChooseAMicrophoneWithoutClosing) {
    MicRig rig;
    rig.pill->_build_mic_menu();
    OpenSubmenu open(rig);

    // Taken before the click, because choosing Headset changes the entry's text.
    const QPoint headset = open.centre_of("○ Headset");
    QTest::mouseMove(&open.menu, headset);
    QTest::mouseClick(&open.menu, Qt::LeftButton, {}, headset);
    EXPECT_EQ(rig.settings.device(), "Headset");
    EXPECT_TRUE(open.menu.isVisible());

    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* entry;
        const char* device;
    };
    // Every key picks a device other than the current one (Headset, then Ingebouwd, Headset,
    // empty), so a key that does nothing fails the comparison.
    for (const Key& k :
         {Key{Qt::Key_Space, {}, "○ Ingebouwd", "Ingebouwd"}, Key{Qt::Key_Return, {}, "○ Headset", "Headset"},
          Key{Qt::Key_Enter, Qt::KeypadModifier, DEFAULT_ENTRY.c_str(), ""}}) {
        SCOPED_TRACE(k.entry);
        // Looked up anew each round, since the previous choice rewrote the texts. Finding "○
        // Headset" also shows that its filled circle has gone after Ingebouwd was chosen.
        QAction* target = nullptr;
        for (QAction* a : open.menu.actions())
            if (a->text().toStdString().find(k.entry) != std::string::npos) target = a;
        ASSERT_NE(target, nullptr);
        open.menu.setActiveAction(target);
        QTest::keyClick(&open.menu, k.key, k.modifiers);
        EXPECT_EQ(rig.settings.device(), k.device);
        EXPECT_TRUE(open.menu.isVisible());
    }

    // Staying open applies to choosing; Escape still has to close the menu.
    QTest::keyClick(&open.menu, Qt::Key_Escape);
    EXPECT_FALSE(open.menu.isVisible());
}

TEST(StayOpenMenu, TheTestEntryClosesTheMenuAndAFailedTestSaysSoOnTop) {
    MicRig rig;
    rig.audio.default_fails = true;  // nothing records: the test fails at once
    rig.pill->_build_mic_menu();
    OpenSubmenu open(rig);
    // Hidden here so that its being visible at the end can only come from the verdict.
    rig.pill->hide();

    // Turns null when the box is destroyed, which the waits below rely on.
    QPointer<QMessageBox> box;
    // Set up before the click, so the box is caught as it appears.
    test::NextWindow verdict(test::NextWindow::modal,
                             [&](QWidget* window) { box = qobject_cast<QMessageBox*>(window); });
    const QPoint test_entry = open.centre_of(TEST_ENTRY);
    QTest::mouseMove(&open.menu, test_entry);
    testing::internal::CaptureStdout();
    QTest::mouseClick(&open.menu, Qt::LeftButton, {}, test_entry);
    EXPECT_FALSE(open.menu.isVisible());
    const std::string failed = "Kon de microfoon niet openen. Kies een andere microfoon in het menu.";
    // The text is polled because the box can be up before the verdict is in it; the null check
    // covers a box not yet caught.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box && box->text().toStdString() == failed; }, 5000));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(box->windowTitle().toStdString(), "Mirla, microfoontest");
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    // Without a parent no other widget deletes the box, so its disappearance after accept is its
    // own doing.
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().count(box.data()), 1) << "one box, not a second one";
    box->accept();
    // Waits for destruction, not just hiding, and serves the events a deferred delete needs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 2000)) << "closed boxes go";
    EXPECT_TRUE(rig.pill->isVisible()) << "the verdict shows the pill again";
    EXPECT_NE(log.find("[!] microfoontest faalde: Invalid device"), std::string::npos) << log;
}

// Out of threads (a full process table, a memory limit): the test's start says so in its own box and the
// client runs on; nothing is thrown into the menu's slot.
TEST(MicrophoneTestStart, AThreadThatCannotStartIsToldInTheTestsBox) {
    MicRig rig;
    QWidget owner;
    // The last argument is what starts the test's work. This one throws the error std::thread
    // gives when the system has no thread left, so no real shortage is needed.
    MicrophoneMenu menu(owner, *rig.engine, rig.settings, [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    std::string title, text;
    // The texts are copied out before accept, as the box may be gone afterwards. Another kind of
    // window leaves them empty and fails the comparisons.
    test::NextWindow told(test::NextWindow::modal, [&](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (!box) return;
        title = box->windowTitle().toStdString();
        text = box->text().toStdString();
        box->accept();
    });
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(menu._test_mic());
    EXPECT_TRUE(QTest::qWaitFor([&] { return told.seen(); }, 5000));
    const std::string log = test::captured_log_text();
    EXPECT_EQ(title, "Mirla, microfoontest");
    EXPECT_EQ(text, "De microfoontest kon niet starten. Probeer het zo nog eens.");
    // Nothing in this test shows the owner, so the menu must have done it.
    EXPECT_TRUE(owner.isVisible()) << "the pill is shown with the message, as with a verdict";
    // Compared whole, so a second log line would fail too.
    EXPECT_EQ(log, "[!!] microfoontest niet gestart: " +
                       std::make_error_code(std::errc::resource_unavailable_try_again).message() + "\n");
}

}  // namespace
}  // namespace mirla
