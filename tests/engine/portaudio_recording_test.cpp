/*
 * Runs complete dictations through the engine on real PortAudio, from the hotkey press to the
 * samples handed on, with fake keys and test microphones. LiveEngine bundles the parts and its
 * dictate() performs one hold. The default microphone plays a known recording and another gives
 * silence, so the samples themselves reveal which device was used. Configurations are swapped
 * through ALSA_CONFIG_PATH, which belongs to the whole process, so the tests that change it put it
 * back.
 */
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/device_resolution.h"
#include "engine/engine_rig.h"
#include "engine/engine_test_access.h"
#include "engine/portaudio_system.h"
#include "fixtures/test_microphone_access.h"
#include "support/log_lines.h"

namespace mirla::test {
namespace {

// The engine on real PortAudio and the test microphone, with the fake desktop's keys.
struct LiveEngine {
    explicit LiveEngine(const std::string& device) : settings(default_settings(), false) {
        settings.set_device(device);
        engine = std::make_unique<Engine>(settings, desktop, audio, wall_clock_seconds,
                                          HandOvers::collector(hand_overs));
        // The callback holds its own share of the list, so the list lives as long as either of
        // them needs it.
        engine->set_on_mic_error([errors = mic_errors](const std::string& text) { errors->push_back(text); });
    }

    struct Take {
        std::string log;
        std::vector<std::int16_t> samples;  // empty when nothing was handed on
        double level_midway = 0.0;          // the live level half-way through the hold
    };
    // Holds Ctrl+Shift for `seconds` and returns what the engine logged and handed on.
    Take dictate(double seconds) {
        // An instance can dictate several times, so the new recording is found by position: with 1
        // hand-over before, it waits for 2 and takes got[1].
        const std::size_t before = hand_overs->count();
        testing::internal::CaptureStdout();
        desktop.press(KeyId::LeftCtrl);
        desktop.press(KeyId::RightShift);
        // Read while the keys are down, since the release ends the recording. It is false when no
        // microphone could be opened.
        const bool started = EngineTestAccess::recording(*engine);
        // The level half-way: the test audio turns to digital silence at 0.816 s, which a busy machine's
        // late release, or the blocks that come before the stream is closed, can reach.
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
        const double level = engine->level();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
        desktop.release(KeyId::RightShift);
        desktop.release(KeyId::LeftCtrl);
        EngineTestAccess::wait_for_close(*engine);  // the release leaves the closing to a thread of its own
        Take take{test::captured_log_text(), {}, level};
        // A hold that never recorded or was too short hands nothing on, so waiting for it would be
        // in vain. If an expected hand-over stays out, samples remains empty and the caller's
        // checks fail.
        if (started && seconds >= Engine::MIN_HOLD_S) {
            const auto got = hand_overs->wait_for(before + 1);
            if (got.size() > before) take.samples = got[before].samples;
        }
        return take;
    }

    // The order matters: the engine comes last, so it is destroyed first, while the desktop, audio
    // and settings it was given still exist.
    FakeDesktop desktop;
    PortAudioSystem audio;
    LiveSettings settings;
    std::shared_ptr<HandOvers> hand_overs = std::make_shared<HandOvers>();
    std::shared_ptr<std::vector<std::string>> mic_errors = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<Engine> engine;
};

// Whether ALSA sees any sound card, whose devices PortAudio would list whatever the configuration says.
bool snd_card_next_exists() {
    // Starting from -1 asks for the first card. With no card the call still returns 0 but leaves
    // -1, so both parts of the test are needed.
    int card = -1;
    return snd_card_next(&card) == 0 && card >= 0;
}

// True for an empty vector as well, so callers check separately that something was recorded.
bool all_zero(const std::vector<std::int16_t>& s) {
    return std::all_of(s.begin(), s.end(), [](std::int16_t v) { return v == 0; });
}

// The samples are the file's own, from its first frame, in order.
void expect_spoken_audio(const std::vector<std::int16_t>& samples, double seconds) {
    const std::vector<std::int16_t> file = spoken_test_audio();
    ASSERT_GT(file.size(), 32000u);
    // A fifth may be missing, for the time it takes to open and close the stream: a hold of 0.5 s
    // needs at least 6400 samples of its 8000.
    EXPECT_GE(samples.size(), static_cast<std::size_t>(seconds * 16000 * 0.8));
    // Has to stop here when it fails: the comparison below reads as many samples from the file as
    // were recorded and would run past its end. It leaves this helper only, not the test that
    // called it.
    ASSERT_LE(samples.size(), file.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), file.begin()))
        << "not the test audio from its start";
    // Matching the file isn't enough by itself, as the file has silent parts too.
    EXPECT_FALSE(all_zero(samples));
}

TEST(PortAudioRecording, PreferredMicrophoneRecordsTheFilesSamples) {
    for (const std::string device : {"MirlaStrict16k", "mirlaspeaking"}) {
        LiveEngine live(device);
        const auto take = live.dictate(0.8);
        SCOPED_TRACE(device);
        EXPECT_EQ(take.log, "");
        expect_spoken_audio(take.samples, 0.8);
        EXPECT_FALSE(live.engine->stream_open()) << "closed at release";
        EXPECT_GT(take.level_midway, 0.0);
    }
}

// Silence is the proof here: had the engine fallen back to the default, the speaking recording
// would have come through.
TEST(PortAudioRecording, ByIndexAndByNameTheChosenDeviceIsUsed) {
    LiveEngine live("MirlaSilent");
    const auto silent = live.dictate(0.5);
    EXPECT_EQ(silent.log, "");
    EXPECT_FALSE(silent.samples.empty());
    EXPECT_TRUE(all_zero(silent.samples)) << "the silent microphone, not the speaking default";
    EXPECT_DOUBLE_EQ(live.engine->level(), 0.0);

    int silent_index = -1;
    {
        std::lock_guard lock(_audio_lock());
        silent_index = device_index(live.audio, "MirlaSilent");
    }
    ASSERT_GE(silent_index, 0);
    // The running engine gets the new setting, and the next press uses it. A string of digits is
    // taken as an index.
    live.settings.set_device(std::to_string(silent_index));
    const auto by_index = live.dictate(0.5);
    EXPECT_TRUE(!by_index.samples.empty() && all_zero(by_index.samples));
}

// Three reasons to pass over the preferred device before it is opened: no such name, no inputs, no
// 16 kHz. Since none gets as far as a failed opening, nothing is logged.
TEST(PortAudioRecording, MissingOrOutputOnlyDeviceRecordsTheDefaultWithoutComplaint) {
    for (const std::string device : {"Blue Yeti", "MirlaOutputOnly", "MirlaStrict48k"}) {
        LiveEngine live(device);
        const auto take = live.dictate(0.5);
        SCOPED_TRACE(device);
        EXPECT_EQ(take.log, "");
        expect_spoken_audio(take.samples, 0.5);
    }
}

// This device passes the check made beforehand and fails only when its stream opens, so unlike a
// missing one it does leave a log line. The dictation still succeeds on the default, so no
// microphone error is reported.
TEST(PortAudioRecording, DeviceThatFailsToOpenFallsBackToTheDefaultWithTheLogLine) {
    LiveEngine live("MirlaBroken");
    int broken = -1;
    {
        std::lock_guard lock(_audio_lock());
        broken = device_index(live.audio, "MirlaBroken");
    }
    ASSERT_GE(broken, 0);
    const auto take = live.dictate(0.5);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the line. The reason between the brackets is left open.
    EXPECT_EQ(take.log.rfind("[!] mic " + std::to_string(broken) + " faalde (", 0), 0u) << take.log;
    EXPECT_NE(take.log.find("); terug naar standaardmic\n"), std::string::npos) << take.log;
    EXPECT_EQ(std::count(take.log.begin(), take.log.end(), '\n'), 1);
    expect_spoken_audio(take.samples, 0.5);
    EXPECT_TRUE(live.mic_errors->empty());
}

// Nothing here re-initialises the audio: the engine itself has to notice the changed configuration
// at the next press. The added microphone is silent and the default speaks, which tells the two
// apart.
TEST(PortAudioRecording, MicrophoneUnpluggedAndPluggedBetweenDictations) {
    const std::string base = std::getenv("ALSA_CONFIG_PATH");
    const auto extra =
        std::filesystem::temp_directory_path() / ("mirla-usb-" + std::to_string(getpid()) + ".conf");
    {
        std::ofstream(extra)
            << "pcm.MirlaUsbSilent { type plug slave.pcm { type mirla_test_mic rate 16000 } }\n";
    }
    LiveEngine live("usbsilent");
    const auto absent = live.dictate(0.5);
    expect_spoken_audio(absent.samples, 0.5);  // the default, since the preferred one is absent

    setenv("ALSA_CONFIG_PATH", (base + ":" + extra.string()).c_str(), 1);
    const auto plugged = live.dictate(0.5);
    EXPECT_TRUE(!plugged.samples.empty() && all_zero(plugged.samples)) << "the plugged-in microphone";

    setenv("ALSA_CONFIG_PATH", base.c_str(), 1);
    const auto unplugged = live.dictate(0.5);
    expect_spoken_audio(unplugged.samples, 0.5);
    EXPECT_EQ(absent.log + plugged.log + unplugged.log, "");
    std::filesystem::remove(extra);
}

TEST(PortAudioRecording, NoInputDeviceAtAllIsAMicrophoneErrorOnEveryAttempt) {
    // A real card would be listed whatever the configuration says, so the state without any input
    // can't be made there.
    if (snd_card_next_exists()) GTEST_SKIP() << "this machine has a sound card";
    const std::string base = std::getenv("ALSA_CONFIG_PATH");
    const auto bare =
        std::filesystem::temp_directory_path() / ("mirla-nomic-" + std::to_string(getpid()) + ".conf");
    { std::ofstream(bare) << "pcm.!default { type asym playback.pcm \"null\" }\n"; }
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + bare.string()).c_str(), 1);
    LiveEngine live("MirlaSpeaking");
    const auto first = live.dictate(0.1);
    const auto second = live.dictate(0.1);
    // Put back before the first assertion, because a failing ASSERT leaves the test at once and
    // later tests in this process would then find no microphone.
    setenv("ALSA_CONFIG_PATH", base.c_str(), 1);
    std::filesystem::remove(bare);

    // Two errors for two presses: a failure is neither remembered nor reported just once.
    ASSERT_EQ(live.mic_errors->size(), 2u);
    EXPECT_FALSE(live.mic_errors->front().empty());
    EXPECT_EQ(first.log, "[!!] kon microfoon niet openen: " + live.mic_errors->front() + "\n");
    EXPECT_EQ(second.log, first.log);
    EXPECT_EQ(live.engine->state(), EngineState::idle);
    EXPECT_FALSE(live.engine->stream_open());

    const auto back = live.dictate(0.5);  // the microphones are back: the next press records
    EXPECT_EQ(back.log, "");
    expect_spoken_audio(back.samples, 0.5);
}

TEST(PortAudioRecording, ShortHoldOnARealStreamIsDropped) {
    LiveEngine live("MirlaStrict16k");
    // 0.2 s is meant to fall below MIN_HOLD_S. The stream does open, but the recording is dropped
    // without a log line and the engine returns to idle.
    const auto take = live.dictate(0.2);
    EXPECT_EQ(take.log, "");
    EXPECT_EQ(live.hand_overs->count(), 0u);
    EXPECT_EQ(live.engine->state(), EngineState::idle);
}

}  // namespace
}  // namespace mirla::test
