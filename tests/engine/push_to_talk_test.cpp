#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <thread>

#include "engine/engine_rig.h"
#include "engine/engine_test_access.h"

namespace mirla::test {
namespace {

const std::map<std::string, KeyId> KEYS = {
    {"LC", KeyId::LeftCtrl}, {"RC", KeyId::RightCtrl}, {"LS", KeyId::LeftShift}, {"RS", KeyId::RightShift},
    {"LA", KeyId::LeftAlt},  {"AG", KeyId::AltGr},     {"T", KeyId::Character},  {"F9", KeyId::Other},
    {"Enter", KeyId::Enter}, {"Left", KeyId::Left},
};

// Plays a script of key events and checks on an engine rig. Tokens: +KEY / -KEY press and release,
// "b" one captured block, "t<seconds>" the clock moves, "z" snooze for an hour, "u" unsnooze,
// "req=<hotkey>" the menu picks another hotkey, "R" / "_" the recording runs / does not run now.
// Returns the blocks delivered while recording, joined.
std::vector<std::int16_t> play(EngineRig& rig, const std::string& script) {
    std::vector<std::int16_t> captured;
    std::istringstream in(script);
    std::int16_t next_sample = 1;
    for (std::string tok; in >> tok;) {
        SCOPED_TRACE("at '" + tok + "' of '" + script + "'");
        if (tok[0] == '+' || tok[0] == '-') {
            const KeyId key = KEYS.at(tok.substr(1));
            if (tok[0] == '+')
                rig.desktop.press(key);
            else
                rig.desktop.release(key);
        } else if (tok == "b") {
            std::vector<std::int16_t> block(160);
            for (auto& s : block) s = next_sample++;
            const bool was_recording = EngineTestAccess::recording(*rig.engine);
            EXPECT_TRUE(rig.audio.deliver(block)) << "no running stream";
            if (was_recording) captured.insert(captured.end(), block.begin(), block.end());
        } else if (tok[0] == 't') {
            rig.advance(std::stod(tok.substr(1)));
        } else if (tok == "z") {
            rig.engine->snooze(3600);
        } else if (tok == "u") {
            rig.engine->unsnooze();
        } else if (tok.rfind("req=", 0) == 0) {
            rig.engine->set_req(required_mods(tok.substr(4)));
        } else if (tok == "R") {
            EXPECT_TRUE(EngineTestAccess::recording(*rig.engine));
            EXPECT_EQ(rig.engine->state(), EngineState::recording);
        } else if (tok == "_") {
            EXPECT_FALSE(EngineTestAccess::recording(*rig.engine));
        } else {
            ADD_FAILURE() << "unknown token " << tok;
        }
    }
    return captured;
}

struct Case {
    const char* hotkey;
    const char* script;
    EngineState final_state;
    std::size_t hand_overs;
    std::size_t streams_opened;
};

TEST(PushToTalk, HotkeyFamiliesStartAndEndRecordings) {
    const Case cases[] = {
        // Ctrl then Shift: recording starts at the Shift press; releasing either ends it.
        {"ctrl+shift", "+LC _ +LS R b t0.5 b -LC _", EngineState::processing, 1, 1},
        {"ctrl+shift", "+LS _ +LC R b t0.4 -LS _", EngineState::processing, 1, 1},
        // Other keys and a further family while held don't stop it.
        {"ctrl+shift", "+LC +LS b +T -T +LA b -LA +F9 t0.35 R -LS", EngineState::processing, 1, 1},
        // Held for less than 0.35 s: dropped.
        {"ctrl+shift", "+LC +LS b t0.3 -LS _", EngineState::idle, 0, 1},
        // Held long enough but nothing captured: dropped.
        {"ctrl+shift", "+LC +LS t2 -LS _", EngineState::idle, 0, 1},
        // Hotkey ctrl: every press records; a quick Ctrl+C sends nothing.
        {"ctrl", "+LC R b +T -T t0.1 -LC _", EngineState::idle, 0, 1},
        {"ctrl", "+LC b t1 -LC +RC b t1 -RC", EngineState::processing, 2, 2},
        // Both Ctrl keys held, one released: the family is up and the recording ends.
        {"ctrl", "+LC +RC b t1 -RC _ -LC _", EngineState::processing, 1, 1},
        // A repeated press of a held modifier does nothing more.
        {"ctrl", "+LC +LC +LC b t1 R -LC", EngineState::processing, 1, 1},
        // AltGr belongs to the alt family.
        {"shift+alt", "+LS +AG R b t1 -AG _", EngineState::processing, 1, 1},
        // Unknown hotkey texts fall back to ctrl alone.
        {"f9", "+F9 _ +LC R b t1 -LC", EngineState::processing, 1, 1},
        {"ctrl + shift", "+LC R b t1 -LC", EngineState::processing, 1, 1},
        // Snoozed: the hotkey opens nothing; after unsnooze the next press records.
        {"ctrl+shift", "z +LC +LS _ -LS -LC u +LC +LS R b t1 -LC", EngineState::processing, 1, 1},
        // A snooze begun while recording: letting go still ends it, and nothing new starts.
        {"ctrl+shift", "+LC +LS b t1 z -LS _ +LS _ -LS -LC", EngineState::processing, 1, 1},
        // A hotkey picked in the menu counts from the next key event.
        {"ctrl+shift", "req=shift+alt +LC +LS _ +LA R b t1 -LC R -LA _", EngineState::processing, 1, 1},
        {"ctrl+shift", "+LC +LS R req=shift+alt -LS _ +LS _ +LA R b t1 -LA _", EngineState::processing, 1, 2},
        // Move keys are not modifiers.
        {"ctrl", "+Enter +Left _", EngineState::idle, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hotkey) + ": " + c.script);
        ResolvedSettings s = default_settings();
        s.HOTKEY = c.hotkey;
        EngineRig rig(s);
        testing::internal::CaptureStdout();
        const std::vector<std::int16_t> captured = play(rig, c.script);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log, "") << "a hotkey that works logs nothing";
        EXPECT_EQ(rig.engine->state(), c.final_state);
        EXPECT_EQ(rig.audio.opened().size(), c.streams_opened);
        EngineTestAccess::wait_for_close(*rig.engine);
        EXPECT_EQ(rig.audio.open_streams(), EngineTestAccess::recording(*rig.engine) ? 1 : 0)
            << "a finished recording closes";
        EXPECT_FALSE(rig.engine->stream_open() && !EngineTestAccess::recording(*rig.engine));
        auto got = rig.hand_overs->wait_for(c.hand_overs);
        // Workers run side by side; the script's samples rise, so the first sample gives the order.
        std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.samples < b.samples; });
        ASSERT_EQ(got.size(), c.hand_overs);
        std::vector<std::int16_t> handed;
        for (const auto& r : got) {
            EXPECT_EQ(r.target_app, "fake-editor");
            handed.insert(handed.end(), r.samples.begin(), r.samples.end());
        }
        if (c.hand_overs > 0) {
            EXPECT_EQ(handed, captured) << "every captured block is handed on, in order";
        }
    }
}

TEST(PushToTalk, LevelFollowsTheLastBlockAndResetsAtTheNextStart) {
    EngineRig rig;
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    const struct {
        std::vector<std::int16_t> block;
        double level;
    } blocks[] = {
        {std::vector<std::int16_t>(64, 1500), 0.5},
        {{3000, -3000, 3000, -3000}, 1.0},
        {std::vector<std::int16_t>(64, -32768), 1.0},  // capped at full level
        {{0, 0, 0, 0}, 0.0},
        {{600, 0, 0, 0}, 300.0 / 3000.0},  // rms of the whole block
    };
    for (const auto& b : blocks) {
        ASSERT_TRUE(rig.audio.deliver(b.block));
        EXPECT_DOUBLE_EQ(rig.engine->level(), b.level);
    }
    ASSERT_TRUE(rig.audio.deliver(std::vector<std::int16_t>(64, 1500)));
    rig.advance(1);
    rig.desktop.release(KeyId::LeftCtrl);
    EXPECT_DOUBLE_EQ(rig.engine->level(), 0.5) << "the level stays when the stream stops";
    rig.desktop.press(KeyId::LeftCtrl);
    EXPECT_DOUBLE_EQ(rig.engine->level(), 0.0);
}

TEST(PushToTalk, TargetAppIsTheForegroundAtReleaseAndMayBeEmpty) {
    for (const std::string app : {"kate", ""}) {
        EngineRig rig;
        rig.desktop.set_foreground_app("at-press");
        rig.desktop.press(KeyId::LeftCtrl);
        rig.desktop.press(KeyId::LeftShift);
        ASSERT_TRUE(rig.audio.deliver({1, 2, 3}));
        rig.advance(0.35);
        rig.desktop.set_foreground_app(app);
        rig.desktop.release(KeyId::LeftShift);
        const auto got = rig.hand_overs->wait_for(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].target_app, app);
        EXPECT_EQ(got[0].samples, (std::vector<std::int16_t>{1, 2, 3}));
    }
}

TEST(PushToTalk, ReleaseHandsOverWhileTheStreamIsStillClosing) {
    EngineRig rig;
    std::unique_lock held(rig.audio.closing_gate);  // no stream can finish closing meanwhile
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    ASSERT_TRUE(rig.audio.deliver({4, 5, 6}));
    rig.advance(0.5);
    rig.desktop.release(KeyId::LeftShift);
    const auto got = rig.hand_overs->wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].samples, (std::vector<std::int16_t>{4, 5, 6}));
    EXPECT_TRUE(rig.engine->stream_open()) << "flagged open until it is closed";
    EXPECT_TRUE(rig.audio.deliver({7})) << "the stream still runs, and a late block goes nowhere";

    // The next press waits for the closing, and for the device list read once it is closed, before it
    // opens again; the press itself reads no list.
    std::thread next_press([&] { rig.desktop.press(KeyId::LeftShift); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.audio.reinits(), 0) << "no list is read while the old stream is open";
    held.unlock();
    next_press.join();
    EXPECT_EQ(rig.audio.reinits(), 1);
    EXPECT_EQ(rig.audio.open_streams(), 1);
    EXPECT_TRUE(EngineTestAccess::recording(*rig.engine));
    EXPECT_EQ(rig.hand_overs->wait_for(1)[0].samples, (std::vector<std::int16_t>{4, 5, 6}));
}

TEST(PushToTalk, ListenersRunWhileTheEngineLivesAndMayBeRefused) {
    {
        EngineRig rig;
        EXPECT_TRUE(rig.desktop.keyboard_listening());
        EXPECT_TRUE(rig.desktop.mouse_listening());
        rig.engine.reset();
        EXPECT_FALSE(rig.desktop.keyboard_listening());
        EXPECT_FALSE(rig.desktop.mouse_listening());
    }
    FakeDesktop desktop;
    desktop.refuse_listeners(true);
    FakeAudioSystem audio;
    LiveSettings settings(default_settings(), false);
    Engine engine(settings, desktop, audio);
    EXPECT_EQ(EngineTestAccess::listener(engine), nullptr);
    EXPECT_EQ(engine.state(), EngineState::idle);
}

TEST(PushToTalk, MoveKeysAndMouseButtonPressesMarkTheCaretMoved) {
    const struct {
        const char* what;
        std::function<void(FakeDesktop&)> act;
        bool moved;
    } cases[] = {
        {"Enter", [](FakeDesktop& d) { d.press(KeyId::Enter); }, true},
        {"arrow", [](FakeDesktop& d) { d.press(KeyId::Up); }, true},
        {"Backspace", [](FakeDesktop& d) { d.press(KeyId::Backspace); }, true},
        {"arrow released only", [](FakeDesktop& d) { d.release(KeyId::Down); }, false},
        {"letter", [](FakeDesktop& d) { d.press(KeyId::Character); }, false},
        {"modifier", [](FakeDesktop& d) { d.press(KeyId::LeftCtrl); }, false},
        {"function key", [](FakeDesktop& d) { d.press(KeyId::Other); }, false},
        {"left click", [](FakeDesktop& d) { d.click(MouseButton::Left, true); }, true},
        {"middle click", [](FakeDesktop& d) { d.click(MouseButton::Middle, true); }, true},
        {"button release", [](FakeDesktop& d) { d.click(MouseButton::Right, false); }, false},
    };
    for (const auto& c : cases) {
        EngineRig rig;
        c.act(rig.desktop);
        EXPECT_EQ(EngineTestAccess::moved(*rig.engine), c.moved) << c.what;
    }
}

TEST(PushToTalk, SnoozeLastsUntilItsEnd) {
    EngineRig rig;
    EXPECT_FALSE(rig.engine->is_snoozed());
    rig.engine->snooze(3600);
    EXPECT_TRUE(rig.engine->is_snoozed());
    rig.advance(3599.9);
    EXPECT_TRUE(rig.engine->is_snoozed());
    rig.advance(0.2);
    EXPECT_FALSE(rig.engine->is_snoozed());
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    EXPECT_TRUE(EngineTestAccess::recording(*rig.engine)) << "the snooze ended by itself";
    rig.engine->snooze(10);
    rig.engine->unsnooze();
    EXPECT_FALSE(rig.engine->is_snoozed());
    EXPECT_DOUBLE_EQ(EngineTestAccess::snoozed_until(*rig.engine), 0.0);
}

}  // namespace
}  // namespace mirla::test
