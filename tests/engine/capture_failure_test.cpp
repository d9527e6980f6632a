#include <gtest/gtest.h>

#include "engine/engine_rig.h"
#include "engine/engine_test_access.h"
#include "support/log_lines.h"

namespace mirla::test {
namespace {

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
    rig.desktop.press(KeyId::LeftShift);
    EXPECT_TRUE(EngineTestAccess::recording(*rig.engine));
    EXPECT_EQ(errors.seen->size(), 3u);
}

TEST(CaptureFailure, WithoutACallbackTheFailureIsOnlyLogged) {
    EngineRig rig;
    rig.audio.default_fails = true;
    testing::internal::CaptureStdout();
    rig.desktop.press(KeyId::LeftShift);
    rig.desktop.press(KeyId::LeftCtrl);
    EXPECT_EQ(test::captured_log_text(), "[!!] kon microfoon niet openen: Invalid device\n");
}

TEST(CaptureFailure, PreferredMicrophoneThatFailsToOpenFallsBackToTheDefault) {
    EngineRig rig(default_settings(), "usb");
    rig.audio.device_list = std::vector<DeviceInfo>{{"Built-in", 1}, {"Speakers", 0}, {"USB Headset", 1}};
    rig.audio.openable = {0, 2};
    rig.audio.failing_to_open = {2};
    testing::internal::CaptureStdout();
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    EXPECT_EQ(test::captured_log_text(), "[!] mic 2 faalde (Invalid device); terug naar standaardmic\n");
    EXPECT_TRUE(EngineTestAccess::recording(*rig.engine));
    EXPECT_EQ(rig.audio.opened(), (std::vector<std::optional<int>>{2, std::nullopt}));
}

TEST(CaptureFailure, PreferredAndDefaultBothFailing) {
    EngineRig rig(default_settings(), "2");
    rig.audio.device_list = std::vector<DeviceInfo>{{"a", 1}, {"b", 1}, {"c", 1}};
    rig.audio.openable = {2};
    rig.audio.failing_to_open = {2};
    rig.audio.default_fails = true;
    testing::internal::CaptureStdout();
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    EXPECT_EQ(test::captured_log_text(),
              "[!] mic 2 faalde (Invalid device); terug naar standaardmic\n"
              "[!!] kon microfoon niet openen: Invalid device\n");
    EXPECT_FALSE(EngineTestAccess::recording(*rig.engine));
}

TEST(CaptureFailure, StreamThatFailsToStartIsReportedAndClosedByTheNextAttempt) {
    EngineRig rig;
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
    rig.desktop.release(KeyId::LeftShift);
    rig.desktop.press(KeyId::LeftShift);
    EXPECT_TRUE(EngineTestAccess::recording(*rig.engine));
    EXPECT_EQ(rig.audio.open_streams(), 1) << "the failed stream was closed before the new one opened";
}

TEST(CaptureFailure, EveryStartRefreshesTheDeviceListAndARefreshFailureIsLogged) {
    EngineRig rig;
    rig.audio.reinit_error = "PortAudio not initialized";
    testing::internal::CaptureStdout();
    rig.desktop.press(KeyId::LeftCtrl);
    rig.desktop.press(KeyId::LeftShift);
    rig.desktop.release(KeyId::LeftShift);
    rig.desktop.press(KeyId::LeftShift);
    EXPECT_EQ(test::captured_log_text(),
              "[!] audio-herinit faalde: PortAudio not initialized\n"
              "[!] audio-herinit faalde: PortAudio not initialized\n");
    EXPECT_EQ(rig.audio.reinits(), 2);
    EXPECT_TRUE(EngineTestAccess::recording(*rig.engine))
        << "PortAudio's own calls report what a failed refresh broke";
}

}  // namespace
}  // namespace mirla::test
