/*
 * Presses keys on a simulated desktop and makes the fake audio fail at opening a device, starting
 * a stream or reading the device list again. Left Ctrl and Left Shift together start a recording,
 * so each fault has to be set on rig.audio before the second key goes down. What follows is read
 * from the log, the error callback, the engine's state and the fake's list of opened devices,
 * where an empty optional stands for the default microphone.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/engine_rig.h"
#include "engine/engine_test_access.h"
#include "support/log_lines.h"

namespace mirla::test {
namespace {

// The callback keeps its own copy of the shared pointer, so the list stays valid whichever of the
// engine and this object goes first.
struct MicErrors {
    std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
    void install(Engine& engine) {
        engine.set_on_mic_error([seen = seen](const std::string& text) { seen->push_back(text); });
    }
};

TEST(CaptureFailure, NoInputDeviceLogsAndTellsOnEveryAttemptAndLeavesStateAlone) {
    EngineRig rig;
    rig.audio.default_fails = true;
    MicErrors errors;
    errors.install(*rig.engine);
    testing::internal::CaptureStdout();
    // Ctrl alone attempts nothing. Shift down, Alt down and Alt up each make one attempt, and
    // Shift up makes none, which gives the three lines and three callbacks below.
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);  // first attempt
    rig.desktop.press(KeyId::LeftAlt);    // a further modifier change while the families are down
    rig.desktop.release(KeyId::LeftAlt);
    rig.desktop.release(KeyId::LeftShift);  // not wanted any more: no attempt
    const std::string log = test::captured_log_text();
    EXPECT_EQ(log,
              "[!!] kon microfoon niet openen: Invalid device\n"
              "[!!] kon microfoon niet openen: Invalid device\n"
              "[!!] kon microfoon niet openen: Invalid device\n");
    EXPECT_EQ(*errors.seen, std::vector<std::string>(3, "Invalid device"));
    EXPECT_EQ(rig.engine->state(), EngineState::idle);
    EXPECT_FALSE(EngineTestAccess::recording(*rig.engine));
    EXPECT_FALSE(rig.engine->stream_open());

    rig.audio.default_fails = false;  // a microphone appears: the next press records
    // Ctrl is still held from above, so Shift alone completes the combination again.
    rig.desktop.press(KeyId::LeftShift);
    EXPECT_TRUE(EngineTestAccess::recording(*rig.engine));
    EXPECT_EQ(errors.seen->size(), 3u);
}

TEST(CaptureFailure, WithoutACallbackTheFailureIsOnlyLogged) {
    EngineRig rig;
    rig.audio.default_fails = true;
    testing::internal::CaptureStdout();
    // The keys go down in the other order here; the attempt still comes with the second one.
    rig.desktop.press(KeyId::LeftShift);
    rig.desktop.press(KeyId::LeftCtrl);
    EXPECT_EQ(test::captured_log_text(), "[!!] kon microfoon niet openen: Invalid device\n");
}

TEST(CaptureFailure, PreferredMicrophoneThatFailsToOpenFallsBackToTheDefault) {
    // The preference "usb" finds "USB Headset" at index 2: part of the name is enough, and case
    // does not matter.
    EngineRig rig(default_settings(), "usb");
    rig.audio.device_list = std::vector<DeviceInfo>{{"Built-in", 1}, {"Speakers", 0}, {"USB Headset", 1}};
    rig.audio.openable = {0, 2};
    rig.audio.failing_to_open = {2};
    testing::internal::CaptureStdout();
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    EXPECT_EQ(test::captured_log_text(), "[!] mic 2 faalde (Invalid device); terug naar standaardmic\n");
    EXPECT_TRUE(EngineTestAccess::recording(*rig.engine));
    // Index 2 fails, the list is read again, "usb" is still at index 2 and fails once more, and
    // only then is the default opened. The warning is logged once, not for both failures.
    EXPECT_EQ(rig.audio.opened(), (std::vector<std::optional<int>>{2, 2, std::nullopt}))
        << "once more on a list read afresh, then the default";
    EXPECT_EQ(rig.audio.reinits(), 1);
}

TEST(CaptureFailure, PreferredAndDefaultBothFailing) {
    // No device name contains "2", so the preference is taken as an index and means device "c".
    EngineRig rig(default_settings(), "2");
    rig.audio.device_list = std::vector<DeviceInfo>{{"a", 1}, {"b", 1}, {"c", 1}};
    rig.audio.openable = {2};
    rig.audio.failing_to_open = {2};
    rig.audio.default_fails = true;
    testing::internal::CaptureStdout();
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    // The order tells the story: first the fallback, then the failure of the default as well.
    EXPECT_EQ(test::captured_log_text(),
              "[!] mic 2 faalde (Invalid device); terug naar standaardmic\n"
              "[!!] kon microfoon niet openen: Invalid device\n");
    EXPECT_FALSE(EngineTestAccess::recording(*rig.engine));
}

TEST(CaptureFailure, StreamThatFailsToStartIsReportedAndClosedByTheNextAttempt) {
    EngineRig rig;
    // Opening succeeds and only the start fails, so a stream exists although nothing is recorded.
    // That is why stream_open() is true below while recording is false.
    rig.audio.start_fails = true;
    MicErrors errors;
    errors.install(*rig.engine);
    testing::internal::CaptureStdout();
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    EXPECT_EQ(test::captured_log_text(), "[!!] kon microfoon niet openen: Stream failed to start\n");
    EXPECT_EQ(*errors.seen, std::vector<std::string>{"Stream failed to start"});
    EXPECT_FALSE(EngineTestAccess::recording(*rig.engine));
    EXPECT_TRUE(rig.engine->stream_open()) << "the stream stays held until the next opening";
    EXPECT_EQ(rig.audio.open_streams(), 1);

    rig.audio.start_fails = false;
    // Ctrl stays down, so letting go of Shift and pressing it again makes a new attempt. Two open
    // streams after it would mean that the failed one was never closed.
    rig.desktop.release(KeyId::LeftShift);
    rig.desktop.press(KeyId::LeftShift);
    EXPECT_TRUE(EngineTestAccess::recording(*rig.engine));
    EXPECT_EQ(rig.audio.open_streams(), 1) << "the failed stream was closed before the new one opened";
}

TEST(CaptureFailure, TheListIsReadAgainAfterEachRecordingAndARefreshFailureIsLogged) {
    EngineRig rig;
    rig.audio.reinit_error = "PortAudio not initialized";
    testing::internal::CaptureStdout();
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    EXPECT_EQ(rig.audio.reinits(), 0) << "the press opens on the list as last read";
    rig.desktop.release(KeyId::LeftShift);
    rig.desktop.press(KeyId::LeftShift);  // waits for the closing and the list read after it
    EXPECT_EQ(test::captured_log_text(), "[!] audio-herinit faalde: PortAudio not initialized\n");
    // The failed refresh counts as one, and there is no second: the press itself did not read the
    // list again.
    EXPECT_EQ(rig.audio.reinits(), 1);
    EXPECT_TRUE(EngineTestAccess::recording(*rig.engine))
        << "PortAudio's own calls report what a failed refresh broke";
}

// The press reads the device list again only when the list as last read does not serve the preference.
TEST(CaptureFailure, APressReadsTheDeviceListAgainOnlyWhenTheListMissesTheMicrophone) {
    using Devices = std::vector<DeviceInfo>;
    using Opened = std::vector<std::optional<int>>;
    const Devices built_in{{"Built-in", 1}};
    const Devices with_usb{{"Built-in", 1}, {"USB Headset", 1}};
    // The field opened lists the index asked for in each opening, in order; reinits counts how
    // often the list was read again.
    struct Row {
        const char* what;
        std::string preference;
        Devices last_read;
        std::optional<Devices> system;  // the devices now, when they changed since the list was read
        std::set<int> failing;
        Opened opened;
        int reinits;
    } rows[] = {
        {"the list holds the preferred microphone", "usb", with_usb, std::nullopt, {}, {1}, 0},
        {"no preference", "", built_in, with_usb, {}, {std::nullopt}, 0},
        {"plugged in just before the press", "usb", built_in, with_usb, {}, {1}, 1},
        {"pulled out and plugged in again at another index",
         "usb",
         with_usb,
         Devices{{"Built-in", 1}, {"Speakers", 0}, {"USB Headset", 1}},
         {1},
         {1, 2},
         1},
        {"pulled out for good", "usb", with_usb, built_in, {1}, {1, std::nullopt}, 1},
        {"not there at all", "usb", built_in, std::nullopt, {}, {std::nullopt}, 1},
    };
    // Take the microphone plugged in at another index: the old list says 1, opening 1 fails, the
    // list is read again and now has it at 2, so opened is {1, 2} with one reinit. When it was
    // pulled out for good, the new list has no match, so the default follows without a second try
    // at 1. Without a preference the default serves at once and nothing is read again.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EngineRig rig(default_settings(), row.preference);
        rig.audio.device_list = row.last_read;
        // A refresh brings in these devices; without a value the list stays as it was.
        rig.audio.system_devices = row.system;
        // All three indexes can be opened, so only the row's failing set decides which one
        // refuses.
        rig.audio.openable = {0, 1, 2};
        rig.audio.failing_to_open = row.failing;
        testing::internal::CaptureStdout();
        rig.desktop.press(KeyId::LeftCtrl);
        rig.desktop.press(KeyId::LeftShift);
        // This also holds for the rows that end on the default because the microphone is gone. The
        // fallback warning in the earlier test came from a microphone that was still listed after
        // the refresh and failed again.
        EXPECT_EQ(test::captured_log_text(), "") << "a microphone found afresh is no fallback";
        EXPECT_TRUE(EngineTestAccess::recording(*rig.engine));
        EXPECT_EQ(rig.audio.opened(), row.opened);
        EXPECT_EQ(rig.audio.reinits(), row.reinits);
    }
}

}  // namespace
}  // namespace mirla::test
