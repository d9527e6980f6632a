/*
 * Drives the engine's insertion step against a fake desktop and checks the keystrokes, clipboard
 * contents, log lines and messages that come out. A dictation goes straight into _insert on the
 * test's own thread, under type_lock. A repaste is carried out by a worker, so those tests wait
 * for its effect and then for the same lock before they read results. What one dictation leaves
 * behind steers the next: the time since it, any caret move since it, and the text held for
 * read-back learning.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

#include "engine/engine_rig.h"
#include "engine/engine_test_access.h"
#include "support/child_process.h"
#include "support/log_lines.h"

namespace mirla::test {
namespace {

using Keystrokes = FakeDesktop::Keystrokes;

// Stands in for a whole dictation: no hotkey is held and no audio recorded, the finished text goes
// right to _insert. The caller of _insert has to hold type_lock, the lock a repaste's worker holds
// as well, so the two can't mix their keystrokes. It is released on return, so a repaste may
// follow at once.
void dictate(Engine& engine, const std::string& text) {
    std::lock_guard guard(EngineTestAccess::type_lock(engine));
    engine._insert(text);
}

// Waits for a repaste's keystrokes, then for its worker to let go of `type_lock`, so that the engine
// may be destroyed after it.
std::vector<Keystrokes> wait_for_keystrokes(EngineRig& rig, std::size_t count) {
    // If the count isn't reached within 2 s, the keystrokes so far are returned all the same, so a
    // caller that compares them shows what did arrive.
    poll_until([&] { return rig.desktop.keystrokes().size() >= count; }, std::chrono::seconds(2));
    std::lock_guard settled(EngineTestAccess::type_lock(*rig.engine));
    return rig.desktop.keystrokes();
}

// A space goes in front when six things hold: AUTO_SPACE is on, the text isn't empty, it doesn't
// start with white space, there was an earlier dictation, the caret hasn't moved since, and less
// than AUTO_SPACE_WINDOW seconds have passed. The first row meets them all. With the default
// window 119.5 s still gives " b", while 120 s gives "b": the bound itself lies outside. White
// space includes code points beyond ASCII, such as U+00A0 and U+3000, but a letter like U+00E9
// does get its space.
TEST(AutomaticSpace, AllSixConditions) {
    const struct {
        const char* why;
        std::function<void(ResolvedSettings&)> configure;
        bool first_dictation;  // whether an earlier dictation happened
        std::function<void(EngineRig&)> between;
        std::string text;
        std::string inserted;
    } cases[] = {
        {"10 s later, nothing in between",
         {},
         true,
         [](EngineRig& r) { r.advance(10); },
         "Tweede.",
         " Tweede."},
        {"a letter key doesn't move the caret",
         {},
         true,
         [](EngineRig& r) {
             r.desktop.press(KeyId::Character);
             r.advance(10);
         },
         "b",
         " b"},
        {"the first dictation after start",
         {},
         false,
         [](EngineRig& r) { r.advance(10); },
         "Eerste.",
         "Eerste."},
        {"AUTO_SPACE off", [](ResolvedSettings& s) { s.AUTO_SPACE = false; }, true,
         [](EngineRig& r) { r.advance(1); }, "b", "b"},
        {"empty text", {}, true, [](EngineRig& r) { r.advance(1); }, "", ""},
        {"starts with a space", {}, true, [](EngineRig& r) { r.advance(1); }, " b", " b"},
        {"starts with a line break", {}, true, [](EngineRig& r) { r.advance(1); }, "\nb", "\nb"},
        {"starts with a no-break space", {}, true, [](EngineRig& r) { r.advance(1); }, "\u00a0b", "\u00a0b"},
        {"starts with an ideographic space",
         {},
         true,
         [](EngineRig& r) { r.advance(1); },
         "\u3000b",
         "\u3000b"},
        {"starts with a non-space letter",
         {},
         true,
         [](EngineRig& r) { r.advance(1); },
         "\u00e9b",
         " \u00e9b"},
        {"Enter in between", {}, true, [](EngineRig& r) { r.desktop.press(KeyId::Enter); }, "b", "b"},
        {"an arrow key in between", {}, true, [](EngineRig& r) { r.desktop.press(KeyId::Left); }, "b", "b"},
        {"Tab in between", {}, true, [](EngineRig& r) { r.desktop.press(KeyId::Tab); }, "b", "b"},
        {"Backspace in between", {}, true, [](EngineRig& r) { r.desktop.press(KeyId::Backspace); }, "b", "b"},
        {"a mouse click in between",
         {},
         true,
         [](EngineRig& r) { r.desktop.click(MouseButton::Right, true); },
         "b",
         "b"},
        {"just inside the window", {}, true, [](EngineRig& r) { r.advance(119.5); }, "b", " b"},
        {"exactly the window", {}, true, [](EngineRig& r) { r.advance(120); }, "b", "b"},
        {"past the window", {}, true, [](EngineRig& r) { r.advance(300); }, "b", "b"},
        {"a window of its own", [](ResolvedSettings& s) { s.AUTO_SPACE_WINDOW = 5; }, true,
         [](EngineRig& r) { r.advance(6); }, "b", "b"},
    };
    for (const auto& c : cases) {
        ResolvedSettings s = default_settings();
        // Rows with {} keep the default settings. The check is needed because calling an empty
        // std::function throws.
        if (c.configure) c.configure(s);
        EngineRig rig(s);
        if (c.first_dictation) dictate(*rig.engine, "Eerste.");
        c.between(rig);
        dictate(*rig.engine, c.text);
        const auto keys = rig.desktop.keystrokes();
        // Rows with an earlier dictation have "Eerste." in front, so only the last keystroke is
        // judged. The empty text is no exception: it too is expected to go out, as a paste of
        // nothing.
        ASSERT_FALSE(keys.empty()) << c.why;
        EXPECT_EQ(keys.back(), (Keystrokes{Keystrokes::paste, c.inserted})) << c.why;
        EXPECT_EQ(rig.desktop.clipboard(), c.inserted) << c.why;
        EXPECT_FALSE(EngineTestAccess::moved(*rig.engine)) << c.why << ": an insertion forgets earlier moves";
    }
}

// No time is advanced between "a" and "b", so Enter alone keeps the space away from "b". For "c"
// the 100 s since "b" are within the 120 s window and no key came in between. If the insertion of
// "b" didn't clear the move, Enter would still count and "c" would come out bare.
TEST(AutomaticSpace, ThirdDictationIsJudgedAgainstTheSecond) {
    EngineRig rig;
    dictate(*rig.engine, "a");
    rig.desktop.press(KeyId::Enter);
    dictate(*rig.engine, "b");  // no space: the caret moved; the move is forgotten afterwards
    rig.advance(100);
    dictate(*rig.engine, "c");  // 100 s after "b"
    const auto keys = rig.desktop.keystrokes();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].text, "b");
    EXPECT_EQ(keys[2].text, " c");
}

TEST(Insertion, PasteTypeAndABusyClipboard) {
    const struct {
        const char* why;
        std::string mode;
        bool clipboard_free;
        // The second text follows 2 s after the first, well within the window, so it gets its
        // space in each row: pasted or typed, the text is the same.
        std::vector<Keystrokes> expected;
        // Pasting puts each text on the clipboard first, hence 2 writes for two dictations. Typing
        // expects 0, also when it replaces a paste because the clipboard was held.
        int clipboard_writes;
    } cases[] = {
        {"paste", "paste", true, {{Keystrokes::paste, "Hallo"}, {Keystrokes::paste, " wereld"}}, 2},
        {"type never touches the clipboard",
         "type",
         true,
         {{Keystrokes::type, "Hallo"}, {Keystrokes::type, " wereld"}},
         0},
        {"clipboard held by another application: typed instead",
         "paste",
         false,
         {{Keystrokes::type, "Hallo"}, {Keystrokes::type, " wereld"}},
         0},
        {"an unknown mode types",
         "paste-and-go",
         true,
         {{Keystrokes::type, "Hallo"}, {Keystrokes::type, " wereld"}},
         0},
    };
    for (const auto& c : cases) {
        ResolvedSettings s = default_settings();
        s.INSERT_MODE = c.mode;
        EngineRig rig(s);
        rig.desktop.set_clipboard_available(c.clipboard_free);
        // GoogleTest allows one stdout capture at a time, so each round has to collect its log
        // before the next round starts another.
        testing::internal::CaptureStdout();
        dictate(*rig.engine, "Hallo");
        rig.advance(2);
        dictate(*rig.engine, "wereld");
        // Typing in place of a paste is no error: the text reached its target, so nothing is
        // logged.
        EXPECT_EQ(test::captured_log_text(), "") << c.why;
        EXPECT_EQ(rig.desktop.keystrokes(), c.expected) << c.why;
        EXPECT_EQ(rig.desktop.clipboard_writes(), c.clipboard_writes) << c.why;
    }
}

// Keys the system refused (an elevated target) are lost in the target: the user is told, the text is
// left on the clipboard whenever the clipboard can be had, and read-back learning is handed nothing (the
// field holds none of it), so a text still waiting from an earlier dictation stays.
TEST(Insertion, ARefusedInsertionIsToldLeftOnTheClipboardAndNotHandedOver) {
    const std::string elevated = "Kon de tekst niet invoegen in een venster met beheerdersrechten";
    const struct {
        const char* why;
        std::string mode;
        KeysOutcome outcome;
        bool clipboard_free;
        std::string told;
        // A refused paste expects 1 write, the same as refused typing: the text isn't written a
        // second time. With the clipboard held elsewhere there are 0 writes and the message says
        // so instead of promising the text is there.
        int clipboard_writes;
    } cases[] = {
        {"pasted into an elevated window", "paste", KeysOutcome::refused_elevated, true,
         elevated + "; de tekst staat op het klembord.", 1},
        {"typed into an elevated window", "type", KeysOutcome::refused_elevated, true,
         elevated + "; de tekst staat op het klembord.", 1},
        {"typed and partly refused", "type", KeysOutcome::refused, true,
         "Kon de tekst niet invoegen; de tekst staat op het klembord.", 1},
        {"refused with the clipboard held elsewhere", "paste", KeysOutcome::refused_elevated, false,
         elevated + "; ook het klembord was niet beschikbaar.", 0},
        {"delivered", "type", KeysOutcome::delivered, true, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ResolvedSettings s = default_settings();
        s.INSERT_MODE = c.mode;
        s.TERUGLEES = true;
        EngineRig rig(s);
        // Puts a text in the read-back slot before the dictation. Afterwards the slot tells both
        // outcomes apart: still "Eerder." after a refusal, replaced by "Geheim plan" after a
        // delivery.
        EngineTestAccess::set_teruglees_tekst(*rig.engine, "Eerder.");
        std::vector<std::string> told;
        // The vector has no lock: the insertion runs on this thread and the message is expected by
        // the time dictate returns. The repaste tests need a mutex, as their message can come from
        // the worker.
        rig.engine->set_on_error([&](const std::string& text) { told.push_back(text); });
        rig.desktop.set_keys_outcome(c.outcome);
        rig.desktop.set_clipboard_available(c.clipboard_free);
        testing::internal::CaptureStdout();
        dictate(*rig.engine, "Geheim plan");
        const std::string logged = test::captured_log_text();
        EXPECT_EQ(told, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
        // The user's message and the log line carry the same words; the log adds the "[!!] " mark
        // and a line end. A delivered text leaves both empty.
        EXPECT_EQ(logged, c.told.empty() ? "" : "[!!] " + c.told + "\n");
        EXPECT_EQ(rig.desktop.clipboard_writes(), c.clipboard_writes);
        if (c.clipboard_writes) {
            EXPECT_EQ(rig.desktop.clipboard(), "Geheim plan");
        }
        // "Geheim plan" comes without a space because it is the rig's first dictation; the text
        // seeded in the slot doesn't count as one.
        EXPECT_EQ(rig.engine->take_teruglees_tekst(), c.told.empty() ? "Geheim plan" : "Eerder.");
    }
}

// The times are picked so that a repaste which counted as a dictation would show. "Een." goes in
// at 0 s, its repaste at 100 s and "Twee." at 130 s. Measured from the dictation that is past the
// 120 s window, so no space; measured from the repaste it would be 30 s and give " Twee.". The
// last repaste comes 10 s after a dictation and still gets no space, since a repaste sends its
// text as given.
TEST(Insertion, RepasteAddsNoSpaceAndLeavesTheNextDictationsTimingAlone) {
    for (const std::string mode : {"paste", "type"}) {
        ResolvedSettings s = default_settings();
        s.INSERT_MODE = mode;
        s.TERUGLEES = true;
        EngineRig rig(s);
        const auto kind = mode == "paste" ? Keystrokes::paste : Keystrokes::type;
        dictate(*rig.engine, "Een.");
        // Taking the text empties the slot, so what is found at the end was put there later.
        EXPECT_EQ(rig.engine->take_teruglees_tekst(), "Een.");
        rig.advance(100);
        rig.engine->repaste("Een.");
        // The first repaste has to be finished before the clock moves on, or its place at 100 s
        // would not be certain.
        wait_for_keystrokes(rig, 2);
        rig.advance(30);  // 130 s after the dictation, 30 s after the repaste
        dictate(*rig.engine, "Twee.");
        rig.advance(10);
        rig.engine->repaste("");  // does nothing
        rig.engine->repaste("Twee.");
        // Four keystrokes are two dictations and two repastes. An extra one from the empty repaste
        // would break the comparison below.
        const auto keys = wait_for_keystrokes(rig, 4);
        EXPECT_EQ(keys,
                  (std::vector<Keystrokes>{{kind, "Een."}, {kind, "Een."}, {kind, "Twee."}, {kind, "Twee."}}))
            << mode;
        EXPECT_EQ(rig.engine->take_teruglees_tekst(), "Twee.") << "a repaste hands nothing over";
    }
}

// A repaste from a window of the client's own (the history window) goes to the window that had the focus
// before it: only once that window has the focus again; else the words wait on the clipboard and the user
// is told where they are.
TEST(Insertion, RepasteIntoAWindowWaitsForItsFocusOrLeavesTheTextOnTheClipboard) {
    const std::string lost = "Kon het venster van daarnet niet terugvinden";
    const struct {
        const char* why;
        // With a window given, the engine first asks for its focus and sends keys only once it has
        // it. Without one there is no request at all and the paste goes to whatever has the focus.
        std::optional<WindowRef> focus_back;
        bool focus_given, clipboard_free;
        std::vector<FakeDesktop::FocusRequest> requests;
        std::vector<Keystrokes> keys;
        std::string told;
    } cases[] = {
        {"the window takes the focus", 42, true, true, {{42, 0}}, {{Keystrokes::paste, "Terug."}}, ""},
        {"the window does not get it",
         42,
         false,
         true,
         {{42, 0}},
         {},
         lost + "; de tekst staat op het klembord."},
        {"nor is the clipboard free",
         42,
         false,
         false,
         {{42, 0}},
         {},
         lost + "; ook het klembord was niet beschikbaar."},
        {"no window to go back to", std::nullopt, false, true, {}, {{Keystrokes::paste, "Terug."}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EngineRig rig;
        rig.desktop.set_focus_given(c.focus_given);
        rig.desktop.set_clipboard_available(c.clipboard_free);
        std::vector<std::string> told;
        std::mutex told_mutex;
        rig.engine->set_on_error([&](const std::string& text) {
            std::lock_guard guard(told_mutex);
            told.push_back(text);
        });
        testing::internal::CaptureStdout();
        rig.engine->repaste("Terug.", c.focus_back);
        // A repaste ends in keystrokes or in a message, depending on the row, so the wait accepts
        // either. Waiting for keystrokes alone would run out the 2 s in the rows where the focus
        // is lost.
        const auto settled = [&] {
            std::lock_guard guard(told_mutex);
            return !told.empty() || !rig.desktop.keystrokes().empty();
        };
        // The first sign of an outcome can show while the worker is still busy, so type_lock is
        // taken and dropped right after it. That makes the log complete before it is read. It also
        // protects the locals: told and its mutex are declared after the rig and so destroyed
        // before it, and the callback must not use them by then.
        ASSERT_TRUE(poll_until(settled, std::chrono::seconds(2)));
        { std::lock_guard settled_lock(EngineTestAccess::type_lock(*rig.engine)); }
        const std::string logged = test::captured_log_text();
        EXPECT_EQ(rig.desktop.focus_requests(), c.requests);
        EXPECT_EQ(rig.desktop.keystrokes(), c.keys);
        std::lock_guard guard(told_mutex);
        EXPECT_EQ(told, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
        EXPECT_EQ(logged, c.told.empty() ? "" : "[!!] " + c.told + "\n");
        // Holds for both endings: a paste writes the text to the clipboard on its way, and a lost
        // focus leaves it there on purpose.
        if (c.clipboard_free) EXPECT_EQ(rig.desktop.clipboard(), "Terug.");
    }
}

// Two ways in which a repaste could wrongly act as a dictation. "Nieuw." follows a repaste but no
// dictation, so it gets no space. After the click, a repaste leaves the move standing, so
// "Verder." gets none either. The clock isn't advanced here, so the window can't be the reason for
// a missing space.
TEST(Insertion, RepasteDoesNotClearAMoveNorCountAsADictation) {
    EngineRig rig;
    rig.engine->repaste("Oud.");
    wait_for_keystrokes(rig, 1);
    dictate(*rig.engine, "Nieuw.");
    EXPECT_EQ(rig.desktop.keystrokes().back().text, "Nieuw.") << "no dictation before it";
    rig.desktop.click(MouseButton::Left, true);
    rig.engine->repaste("Nieuw.");
    wait_for_keystrokes(rig, 3);
    EXPECT_TRUE(EngineTestAccess::moved(*rig.engine));
    dictate(*rig.engine, "Verder.");
    EXPECT_EQ(rig.desktop.keystrokes().back().text, "Verder.");
}

TEST(Insertion, ReadBackHandOverHoldsTheTextAsInsertedOnlyWhileOn) {
    ResolvedSettings s = default_settings();
    EngineRig rig(s);
    dictate(*rig.engine, "Een.");
    EXPECT_EQ(rig.engine->take_teruglees_tekst(), std::nullopt) << "off: left alone";
    // The switch is thrown on a running engine, so the setting has to be read at each insertion
    // and not once at construction.
    rig.settings.set_teruglees(true);
    rig.advance(1);
    dictate(*rig.engine, "Twee.");
    rig.advance(1);
    dictate(*rig.engine, "Drie.");
    EXPECT_EQ(rig.engine->take_teruglees_tekst(), " Drie.")
        << "the added space included, the older text replaced";
    EXPECT_EQ(rig.engine->take_teruglees_tekst(), std::nullopt) << "taken in one step";
    // Switching off doesn't empty the slot: a text already waiting stays until it is taken, and
    // "Vier." neither replaces nor clears it.
    rig.settings.set_teruglees(false);
    EngineTestAccess::set_teruglees_tekst(*rig.engine, "wacht");
    dictate(*rig.engine, "Vier.");
    EXPECT_EQ(rig.engine->take_teruglees_tekst(), "wacht");
}

}  // namespace
}  // namespace mirla::test

namespace mirla::test {
namespace {

// Only keys that went out can be checked for arrival, and each such dictation is handed over once, with
// its automatic space and the moment before its first key.
TEST(ArrivalHandOver, EveryDeliveredDictationOnceAndNoRefusedOne) {
    // The refused round makes the same two insertions, so an empty list there shows that the
    // outcome decides and not the text.
    for (const KeysOutcome outcome : {KeysOutcome::delivered, KeysOutcome::refused}) {
        EngineRig rig;
        std::vector<InsertedText> handed;
        rig.engine->set_on_inserted([&](const InsertedText& inserted) { handed.push_back(inserted); });
        rig.desktop.set_keys_outcome(outcome);
        const auto before = std::chrono::steady_clock::now();
        dictate(*rig.engine, "Hallo");
        rig.advance(2);
        {
            // Calls _insert directly because dictate passes no application name. The name given
            // here has to come back unchanged in target_app.
            std::lock_guard guard(EngineTestAccess::type_lock(*rig.engine));
            rig.engine->_insert("wereld", "gedit");
        }
        if (outcome != KeysOutcome::delivered) {
            EXPECT_TRUE(handed.empty());
            continue;
        }
        ASSERT_EQ(handed.size(), 2u);
        EXPECT_EQ(handed[1].text, " wereld");
        EXPECT_EQ(handed[1].target_app, "gedit");
        // Checked against the steady clock, not the rig's time: the moment is taken after the call
        // began, and the two insertions keep their order. Equal times are allowed, as both can
        // fall in the same tick.
        EXPECT_GE(handed[0].sent_at, before);
        EXPECT_LE(handed[0].sent_at, handed[1].sent_at);
    }
}

// A text the application swallowed is left on the clipboard for good (the fake counts that apart from a
// paste's write) and told once, naming the application.
TEST(ArrivalHandOver, AMissingTextStaysOnTheClipboardAndIsToldOnce) {
    const struct {
        const char* why;
        std::string app;
        bool clipboard_free;
        std::string told;
    } cases[] = {
        {"named application", "gedit", true,
         "De tekst is niet aangekomen in gedit; hij staat op het klembord, Ctrl+V plakt hem."},
        {"application not known", "", true,
         "De tekst is niet aangekomen in het programma; hij staat op het klembord, Ctrl+V plakt hem."},
        {"clipboard held elsewhere", "gedit", false,
         "De tekst is niet aangekomen in gedit; ook het klembord was niet beschikbaar."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EngineRig rig;
        std::vector<std::string> told;
        rig.engine->set_on_error([&](const std::string& text) { told.push_back(text); });
        // Something of the user's is on the clipboard beforehand, so both endings can be seen:
        // replaced by the lost text, or left untouched when the clipboard can't be had.
        rig.desktop.set_clipboard("iets van de gebruiker");
        rig.desktop.set_clipboard_available(c.clipboard_free);
        testing::internal::CaptureStdout();
        // No dictation comes first: the text and the application are taken from the argument, not
        // from what the engine last inserted. An empty name becomes "het programma" in the
        // message.
        rig.engine->text_not_arrived(InsertedText{"Geheim plan", c.app, std::chrono::steady_clock::now()});
        EXPECT_EQ(test::captured_log_text(), "[!!] " + c.told + "\n");
        EXPECT_EQ(told, std::vector<std::string>{c.told});
        EXPECT_EQ(rig.desktop.clipboard_keeps(), c.clipboard_free ? 1 : 0);
        EXPECT_EQ(rig.desktop.clipboard(), c.clipboard_free ? "Geheim plan" : "iets van de gebruiker");
    }
}

}  // namespace
}  // namespace mirla::test
