/*
 * Runs the microphone list, the microphone test and the pill's submenu against real PortAudio,
 * with ALSA devices that play known audio, stay silent or fail. Expected verdicts are computed
 * from the same samples the speaking device delivers, so no level is written down here. Timing
 * matters throughout: recordings take real time, the user interface must not wait for them, and a
 * running dictation must keep its stream. The last test changes the ALSA configuration of the
 * process and puts it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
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
#include "microphones/microphone_list.h"
#include "microphones/microphone_test.h"
#include "support/temp_home.h"
#include "ui/pill.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The pill on an engine that records through real PortAudio and the test microphone.
struct LivePill {
    explicit LivePill(const std::string& device) : settings(test::default_settings(), false) {
        // Set before the engine and the pill exist, so both start with this preference.
        settings.set_device(device);
        engine = std::make_unique<Engine>(settings, desktop, audio, wall_clock_seconds,
                                          test::HandOvers::collector(hand_overs));
        pill = std::make_unique<Pill>(*engine, settings);
    }
    // Builds the submenu anew on each call, so it reflects the devices of that moment. Separators,
    // empty boxes and the disabled state are left out: an unchecked entry is its bare text.
    Lines mic_entries() {
        Lines lines;
        for (const QAction* a : pill->_build_mic_menu()->actions())
            if (!a->isSeparator()) lines.push_back((a->isChecked() ? "[x] " : "") + a->text().toStdString());
        return lines;
    }

    // The order of the members matters: the engine is handed settings, desktop and audio, and the
    // pill the engine. Destruction runs backwards, so the pill goes first and the temporary home
    // last.
    test::TempHome home;
    FakeDesktop desktop;
    PortAudioSystem audio;
    LiveSettings settings;
    std::shared_ptr<test::HandOvers> hand_overs = std::make_shared<test::HandOvers>();
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Pill> pill;
};

// Compares whole lines, including the mark and any "(nu actief)".
bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(MicrophonesOnPortAudio, TheListHoldsTheMicrophonesThatRecordMono16k) {
    PortAudioSystem audio;
    // Held for the whole listing, as available_input_devices is called here directly and not
    // through the pill.
    std::lock_guard lock(_audio_lock());
    const Lines names = available_input_devices(audio);
    // MirlaBroken belongs in the list although recording from it fails, as the verdicts below
    // show: being listed does not promise a working recording.
    for (const char* usable : {"MirlaSpeaking", "MirlaSilent", "MirlaStrict16k", "MirlaBroken"})
        EXPECT_TRUE(contains(names, usable)) << usable;
    for (const char* unusable : {"MirlaStrict48k", "MirlaOutputOnly"})
        EXPECT_FALSE(contains(names, unusable)) << unusable;
    // A set drops repeats, so it is smaller than the list as soon as one name occurs twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size())
        << "a name listed twice";
}

TEST(MicrophonesOnPortAudio, TestVerdictsOfTheTestMicrophones) {
    const std::vector<std::int16_t> spoken = test::spoken_test_audio();
    ASSERT_GE(spoken.size(), static_cast<std::size_t>(TEST_FRAMES));
    // The peak over just the frames the test records; louder speech later in the audio must not
    // raise the expected level.
    const double spoken_peak = _peak_of(std::span(spoken).first(TEST_FRAMES));
    // Guards the fixture: with a near silent start, the expected verdict would not tell a speaking
    // device from a silent one.
    ASSERT_GE(spoken_peak, 400.0) << "the test audio's first 1.2 s should hold speech";
    const std::string speaks = _mic_verdict(spoken_peak);
    // rfind from position 0 is a check on the beginning; the level that follows depends on the
    // audio.
    ASSERT_EQ(speaks.rfind("Microfoon werkt goed. Niveau ongeveer ", 0), 0u) << speaks;
    struct Row {
        std::string device;
        std::string verdict;
    };
    PortAudioSystem audio;
    // Tells the recording that no dictation has a stream open.
    const std::atomic<bool> no_stream{false};
    for (const Row& row : {
             Row{"MirlaSpeaking", speaks},
             Row{"", speaks},                // the system default speaks
             Row{"MirlaStrict48k", speaks},  // cannot record 16 kHz: the default records instead
             Row{"MirlaSilent",
                 "Bijna geen geluid opgevangen. Staat de juiste microfoon aan? Kies er eventueel een "
                 "andere."},
             Row{"MirlaBroken", "Kon de microfoon niet openen. Kies een andere microfoon in het menu."},
         }) {
        SCOPED_TRACE(row.device);
        testing::internal::CaptureStdout();
        const auto started = std::chrono::steady_clock::now();
        const double peak = _record_test_peak(audio, no_stream, row.device);
        const auto took = std::chrono::steady_clock::now() - started;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(_mic_verdict(peak), row.verdict) << log;
        // A negative peak means the recording failed. Zero is a valid result, that of pure
        // silence, and still takes the full time.
        if (peak >= 0) {
            // The margin of 100 ms allows for buffering at either end, yet a recording that
            // returns at once fails.
            EXPECT_GE(took, 1100ms) << "a real-time recording of 1.2 s";
            EXPECT_EQ(log, "");
        } else {
            EXPECT_NE(log.find("[!] microfoontest faalde:"), std::string::npos) << log;
        }
    }
}

TEST(MicrophonesOnPortAudio, ThePillsTestSaysItListensAtOnceThenShowsTheVerdictInTheDarkStyle) {
    LivePill live("MirlaSpeaking");
    const auto started = std::chrono::steady_clock::now();
    live.pill->_test_mic();
    // Well under the 1.2 s of the recording, so waiting for it cannot pass as a slow start.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "the UI thread waited for the recording";
    // Before any event is served, so before the 1.2 s recording can have ended.
    QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box) << "no box while listening";
    EXPECT_EQ(box->text().toStdString(), "Luisteren…");
    EXPECT_EQ(box->windowTitle().toStdString(), "Mirla, microfoontest");

    const std::vector<std::int16_t> spoken = test::spoken_test_audio();
    const std::string verdict = _mic_verdict(_peak_of(std::span(spoken).first(TEST_FRAMES)));
    // Waiting serves the events that bring the verdict in. The same box must change its text: if
    // it were replaced, the pointer would go null and the wait would fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box && box->text().toStdString() == verdict; }, 10000))
        << (box ? box->text().toStdString() : "the box went");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1100ms) << "the verdict came before the recording";

    // Dark like the other dialogs: the box's own background and its text's colour as drawn.
    box->adjustSize();
    const QImage drawn = box->grab().toImage();
    // A point in the margin, clear of icon and text, so it shows the background. Lightness runs
    // from 0 to 255.
    const QColor corner = drawn.pixelColor(3, 3);
    EXPECT_LT(corner.lightness(), 40) << corner.name().toStdString();
    // The name Qt itself gives the text label inside a message box.
    const QLabel* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    EXPECT_GT(label->palette().color(QPalette::WindowText).lightness(), 200);
    box->accept();
}

TEST(MicrophonesOnPortAudio, TestDuringADictationLeavesTheRecordingsStreamAlone) {
    // No preference, so the dictation records from the speaking default while the test below asks
    // for the silent device.
    LivePill live("");
    live.desktop.press(KeyId::LeftCtrl);
    live.desktop.press(KeyId::LeftShift);
    ASSERT_TRUE(live.engine->stream_open().load());
    // Gets the engine's own flag, which is true now, so the recording knows it must not refresh
    // PortAudio under the open stream.
    const double peak = _record_test_peak(live.audio, live.engine->stream_open(), "MirlaSilent");
    EXPECT_EQ(peak, 0.0) << "recorded from the chosen silent microphone, not the speaking default";
    // Counted after the test recording has ended: growth from here on shows that the dictation
    // survived it.
    const std::size_t blocks = EngineTestAccess::frame_count(*live.engine);
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(EngineTestAccess::frame_count(*live.engine), blocks)
        << "the dictation's stream stopped delivering";
    live.desktop.release(KeyId::LeftShift);
    live.desktop.release(KeyId::LeftCtrl);
    const auto got = live.hand_overs->wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    // The hold lasts at least 1.2 s of test plus 0.3 s of sleep, about 24000 samples at 16 kHz.
    // The bound of 20800 leaves 0.2 s for starting and stopping.
    EXPECT_GE(got[0].samples.size(), static_cast<std::size_t>(16000 * 1.3)) << "the whole hold was recorded";
}

TEST(MicrophonesOnPortAudio, UnpluggingAndReplugTheChosenMicrophoneBetweenTwoOpenings) {
    // The variable must be set by whoever runs the tests, as a std::string cannot be made from
    // null.
    const std::string base = std::getenv("ALSA_CONFIG_PATH");
    // The process id keeps test runs side by side from sharing the file.
    const std::filesystem::path extra =
        std::filesystem::temp_directory_path() / ("mirla-usb-mic-" + std::to_string(getpid()) + ".conf");
    std::ofstream(extra) << "pcm.MirlaUsb { type plug slave.pcm { type mirla_test_mic rate 16000 } }\n";
    // ALSA reads a list of files separated by colons, so the extra device comes on top of the base
    // configuration.
    const std::string plugged = base + ":" + extra.string();
    setenv("ALSA_CONFIG_PATH", plugged.c_str(), 1);
    {
        // The inner scope ends the pill, the engine and PortAudio before the configuration is
        // restored and the file removed.
        LivePill live("MirlaUsb");
        const Lines connected = live.mic_entries();
        EXPECT_TRUE(contains(connected, "[x] ● MirlaUsb  (nu actief)")) << testing::PrintToString(connected);
        EXPECT_NE(connected.front().rfind("⚠", 0), 0u) << "no warning while it is connected";

        // Dropping the file from the list is the unplugging. The running process has to notice it
        // at the next build of the menu.
        setenv("ALSA_CONFIG_PATH", base.c_str(), 1);
        const Lines unplugged = live.mic_entries();
        // Must hold before front() is used, which is undefined on an empty list.
        ASSERT_FALSE(unplugged.empty());
        EXPECT_EQ(unplugged.front(), "⚠ Voorkeur 'MirlaUsb' niet verbonden. Nu actief: default")
            << testing::PrintToString(unplugged);
        EXPECT_TRUE(contains(unplugged, "[x] ○ default  (nu actief)")) << testing::PrintToString(unplugged);
        EXPECT_FALSE(contains(unplugged, "● MirlaUsb"));

        setenv("ALSA_CONFIG_PATH", plugged.c_str(), 1);
        // The preference was set once and never again, so an equal list shows that it outlived the
        // absence.
        EXPECT_EQ(live.mic_entries(), connected);
    }
    // The environment belongs to the whole process; later tests must find it as it was.
    setenv("ALSA_CONFIG_PATH", base.c_str(), 1);
    std::filesystem::remove(extra);
}

}  // namespace
}  // namespace mirla
