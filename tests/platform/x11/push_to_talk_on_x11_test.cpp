#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "engine/engine.h"
#include "engine/engine_test_access.h"
#include "engine/portaudio_system.h"
#include "fixtures/test_microphone_access.h"
#include "support/child_process.h"
#include "support/desktop/desktop_support.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::poll_until;

ResolvedSettings ctrl_shift_on_the_speaking_microphone() {
    ResolvedSettings s;
    s.LANGUAGE = "nl";
    s.ENGINE = "whisper";
    s.OUTPUT = "polished";
    s.INSERT_MODE = "paste";
    s.HOTKEY = "ctrl+shift";
    s.DEVICE = "MirlaSpeaking";
    return s;
}

// What the engine handed on; shared with its worker thread.
struct HandedOn {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::int16_t> samples;
    std::string target_app;
    int count = 0;
};

// The whole road up to the transcription on the real desktop: the user's hotkey through the X server,
// the X11 listener, the engine and the test microphone through PortAudio.
TEST(PushToTalkOnX11, HotkeyHeldForOneSecondRecordsAboutOneSecondOfTheMicrophone) {
    test::TempHome home;
    test::ChildProcess target(test::text_target_program(),
                              {.env = {"TEXT_TARGET_REPORT=" + (home.path() / "field.txt").string()},
                               .stdout_file = (home.path() / "target.out").string()});
    ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(home.path() / "field.txt"); }, 20s));

    auto desktop = make_desktop();
    PortAudioSystem audio;
    LiveSettings settings(ctrl_shift_on_the_speaking_microphone(), false);
    auto handed_on = std::make_shared<HandedOn>();
    Engine engine(
        settings, *desktop, audio, wall_clock_seconds,
        [handed_on](std::vector<std::int16_t> samples, std::string target_app, std::shared_ptr<LiveStream>) {
            std::lock_guard lock(handed_on->mutex);
            handed_on->samples = std::move(samples);
            handed_on->target_app = std::move(target_app);
            ++handed_on->count;
            handed_on->arrived.notify_all();
        });
    ASSERT_NE(EngineTestAccess::listener(engine), nullptr);

    ASSERT_EQ(test::xdotool(
                  {"keydown", "ctrl", "keydown", "shift", "sleep", "1", "keyup", "shift", "keyup", "ctrl"}),
              0);
    std::unique_lock lock(handed_on->mutex);
    ASSERT_TRUE(handed_on->arrived.wait_for(lock, 5s, [&] { return handed_on->count > 0; }));
    EXPECT_EQ(handed_on->count, 1);
    EXPECT_EQ(handed_on->target_app, "text_target");

    // The stream opens a little after the second key goes down and the xdotool process needs its time:
    // close to one second, never more than what was held plus the closing.
    const double seconds = handed_on->samples.size() / 16000.0;
    std::cout << "recorded " << seconds << " s of a 1 s hold\n";
    EXPECT_GE(seconds, 0.8);
    EXPECT_LE(seconds, 1.25);
    const std::vector<std::int16_t> file = test::spoken_test_audio();
    ASSERT_GE(file.size(), handed_on->samples.size());
    EXPECT_TRUE(std::equal(handed_on->samples.begin(), handed_on->samples.end(), file.begin()))
        << "not the microphone's audio from its start";
    EXPECT_TRUE(
        std::any_of(handed_on->samples.begin(), handed_on->samples.end(), [](auto v) { return v != 0; }));
}

}  // namespace
}  // namespace mirla
