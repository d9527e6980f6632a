/*
 * Sends text through the Desktop backend into a real text field in another process and compares
 * what the field then holds. The fixture starts that process and waits for its report file, which
 * shows that the field has the focus; keys sent earlier would go elsewhere. Tests then type or
 * paste while this thread keeps serving Qt events, and read the result back from the report. The
 * last two tests leave the field alone and look at which thread a clipboard call runs on.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/desktop.h"
#include "support/child_process.h"
#include "support/desktop/desktop_support.h"
#include "support/desktop/physical_keyboard.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::file_text;
using test::poll_until;
using test::serve_events_while;
using test::xdotool;

// A real Qt text field in another process, started for each test and focused by the window manager.
class TextInsertion : public testing::Test {
  protected:
    void start_target(bool multiline = false) {
        std::vector<std::string> env{"TEXT_TARGET_REPORT=" + report_.string()};
        if (multiline) env.push_back("TEXT_TARGET_MULTILINE=1");
        target_ = std::make_unique<test::ChildProcess>(
            test::text_target_program(),
            test::ChildProcess::Options{.env = env, .stdout_file = (home_.path() / "target.out").string()});
        // The report appears when the field first has the keyboard focus.
        ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(report_); }, 20s))
            << file_text(home_.path() / "target.out");
    }
    void SetUp() override { start_target(); }

    // The field's text once it equals `expected`, or whatever it holds after a few seconds. This process
    // owns the clipboard, so it serves the target's paste requests meanwhile.
    std::string field_text_when(const std::string& expected) {
        // Keys and pastes reach the other process some time after they are sent, so a single read
        // could come too early. Polling ends at the first match.
        poll_until(
            [&] {
                QCoreApplication::processEvents();
                return file_text(report_) == expected;
            },
            5s);
        // Read once more, so that after a timeout the caller's EXPECT_EQ prints what the field
        // really holds.
        return file_text(report_);
    }

    // The order of these members matters: report_ is built from home_, and target_ is destroyed
    // before home_, so the directory is still there when the child process object goes.
    test::TempHome home_;
    std::filesystem::path report_ = home_.path() / "field.txt";
    std::unique_ptr<test::ChildProcess> target_;
    std::unique_ptr<Desktop> desktop_ = make_desktop();
};

TEST_F(TextInsertion, TypedTextArrivesExactlyWithCharactersTheKeyboardHasNot) {
    // Plain, shifted and keymap-less characters mixed, a character typed again after its borrowed key
    // has been used once.
    const std::string text = "Hé, ë en — 😀! ABC xyz 123 #@$ é";
    serve_events_while([&] { desktop_->make_synthesiser()->type_text(text); });
    EXPECT_EQ(field_text_when(text), text);
}

TEST_F(TextInsertion, PastedTextFromAWorkerThreadArrivesAndStaysPasteable) {
    const std::string text = "Geplakt: é ë — 😀";
    bool set = false;
    serve_events_while([&] {
        set = desktop_->set_clipboard(text);
        // An ASSERT in here would leave only the lambda, so the result is carried out in set and
        // checked after it.
        if (!set) return;
        auto synthesiser = desktop_->make_synthesiser();
        synthesiser->paste_shortcut();
        // One set_clipboard and two pastes: the second gets its text only if the first left the
        // clipboard as it was, hence text + text below.
        synthesiser->paste_shortcut();
    });
    ASSERT_TRUE(set);
    EXPECT_EQ(field_text_when(text + text), text + text);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
}

TEST_F(TextInsertion, ForegroundApplicationIsNamedByItsExecutable) {
    EXPECT_EQ(desktop_->active_process_name(), "text_target");
}

TEST_F(TextInsertion, HeldShiftOfAnotherXTestUserDoesNotLeakIntoTypedOrPastedText) {
    ASSERT_EQ(xdotool({"keydown", "shift"}), 0);
    // A shift that leaked through would make this ABC.
    serve_events_while([&] { desktop_->make_synthesiser()->type_text("abc"); });
    EXPECT_EQ(field_text_when("abc"), "abc");

    // Pressed again so that the paste also starts with shift down, whatever the typing did to the
    // first press. Leaked here, it would turn Ctrl+V into Ctrl+Shift+V.
    ASSERT_EQ(xdotool({"keydown", "shift"}), 0);
    serve_events_while([&] {
        if (desktop_->set_clipboard("-def")) desktop_->make_synthesiser()->paste_shortcut();
    });
    EXPECT_EQ(field_text_when("abc-def"), "abc-def");
    // The key state belongs to the X server and not to this test, so it is released for the tests
    // that follow.
    xdotool({"keyup", "shift"});
}

TEST_F(TextInsertion, ShiftHeldOnTheHardwareKeyboardDoesNotLeakIntoTypedOrPastedText) {
    // The same two checks, with the key held on a keyboard other than the one xdotool presses
    // through.
    test::PhysicalKeyboard keyboard;
    ASSERT_TRUE(keyboard.usable());
    keyboard.press("Shift_L");
    serve_events_while([&] { desktop_->make_synthesiser()->type_text("abc"); });
    EXPECT_EQ(field_text_when("abc"), "abc");

    keyboard.press("Shift_L");
    serve_events_while([&] {
        if (desktop_->set_clipboard("-def")) desktop_->make_synthesiser()->paste_shortcut();
    });
    EXPECT_EQ(field_text_when("abc-def"), "abc-def");
    keyboard.release("Shift_L");
}

TEST_F(TextInsertion, CapsLockOnDoesNotChangeTheCaseOfTypedLetters) {
    ASSERT_EQ(xdotool({"key", "Caps_Lock"}), 0);
    serve_events_while([&] { desktop_->make_synthesiser()->type_text("aB é É 1!"); });
    const std::string typed = field_text_when("aB é É 1!");
    // Caps Lock is a toggle in the X server: the second press puts it off again, and comes only
    // after the field has been read.
    xdotool({"key", "Caps_Lock"});
    EXPECT_EQ(typed, "aB é É 1!");
}

class MultilineInsertion : public TextInsertion {
  protected:
    // Replaces the base SetUp and does not call it, so one target is started and it is the
    // multiline one.
    void SetUp() override { start_target(true); }
};

TEST_F(MultilineInsertion, LineBreaksAndTabsAreTypedAsEnterAndTab) {
    const std::string text = "eerste regel\ntweede\tregel\n";
    serve_events_while([&] { desktop_->make_synthesiser()->type_text(text); });
    EXPECT_EQ(field_text_when(text), text);
}

TEST_F(TextInsertion, ClipboardCallOnTheUiThreadItselfIsDoneAtOnce) {
    // No events are served during this call. If it queued the work for the UI thread and waited,
    // it would be waiting for itself.
    EXPECT_TRUE(desktop_->set_clipboard("op de UI-thread"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "op de UI-thread");
}

TEST_F(TextInsertion, BlockedUiThreadMeansNoAndTheLateCallIsDropped) {
    QGuiApplication::clipboard()->setText("voorheen");
    // Starts as true, so the EXPECT_FALSE below holds only if the worker has stored a refusal.
    std::atomic<bool> answer{true};
    std::thread worker([&] { answer = desktop_->set_clipboard("te laat"); });
    std::this_thread::sleep_for(1500ms);  // the UI thread serves no events meanwhile
    // Joining blocks this thread too, so the worker gets no help from it: set_clipboard has to
    // give up waiting by itself.
    worker.join();
    EXPECT_FALSE(answer);
    // Gives a call that is still queued its chance to run. If it were not dropped, "te laat" would
    // now replace "voorheen".
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "voorheen");
}

}  // namespace
}  // namespace mirla
