/*
 * Checks device listing and name resolution on real PortAudio, with ALSA configured to offer test
 * microphones. Each test makes its own PortAudioSystem and holds _audio_lock while it queries or
 * re-initialises it. A device has to be listed and openable before a setting can resolve to it;
 * otherwise the result is empty, which means the default microphone. The list is a snapshot, so a
 * changed configuration shows after _reinit_audio.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/device_resolution.h"
#include "engine/portaudio_system.h"
#include "fixtures/test_microphone_access.h"

namespace mirla::test {
namespace {

TEST(PortAudioDevices, InitialisingPrintsNoAlsaOrJackChatter) {
    // The capture works on the file descriptor, so lines written by the C libraries are caught
    // too. The inner block makes the clean-up of PortAudioSystem part of what must stay quiet.
    testing::internal::CaptureStderr();
    {
        PortAudioSystem audio;
        std::lock_guard lock(_audio_lock());
        _reinit_audio(audio);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PortAudioDevices, TestMicrophonesAreListedWithTheirCapabilities) {
    PortAudioSystem audio;
    std::lock_guard lock(_audio_lock());
    const auto devices = audio.devices();
    ASSERT_TRUE(devices);
    const struct {
        const char* name;
        bool has_input;
        bool openable;
    } cases[] = {
        {"MirlaSpeaking", true, true},   {"MirlaSilent", true, true}, {"MirlaStrict16k", true, true},
        {"MirlaStrict48k", true, false}, {"MirlaBroken", true, true},  // fails only when the stream opens
    };
    for (const auto& c : cases) {
        const int index = device_index(audio, c.name);
        ASSERT_GE(index, 0) << c.name << " is not listed";
        EXPECT_EQ((*devices)[static_cast<std::size_t>(index)].max_input_channels > 0, c.has_input) << c.name;
        EXPECT_EQ(_is_openable(audio, index), c.openable) << c.name;
    }
    const int output_only = device_index(audio, "MirlaOutputOnly");
    // This device may be missing from the list, so it is checked only when present; the other
    // names must be there.
    if (output_only >= 0) {
        EXPECT_EQ((*devices)[static_cast<std::size_t>(output_only)].max_input_channels, 0);
    }
    EXPECT_FALSE(_is_openable(audio, -1));
    // The size is one past the last valid index, so together with -1 both edges are covered.
    EXPECT_FALSE(_is_openable(audio, static_cast<int>(devices->size())));
}

TEST(PortAudioDevices, ResolutionByNameAndByIndex) {
    PortAudioSystem audio;
    std::lock_guard lock(_audio_lock());
    // Indices depend on what the machine lists, so they are looked up and not written into the
    // table.
    const int strict16k = device_index(audio, "MirlaStrict16k");
    const int strict48k = device_index(audio, "MirlaStrict48k");
    const struct {
        std::string d;
        int expected;  // -1: the default microphone
    } cases[] = {
        {"", -1},
        {"MirlaSpeaking", device_index(audio, "MirlaSpeaking")},
        {"mirlasilent", device_index(audio, "MirlaSilent")},  // case ignored
        {"strict16", strict16k},                              // part of the name
        {"MirlaStrict48k", -1},                               // can't do 16 kHz
        {"MirlaOutputOnly", -1},                              // no inputs
        {"No Such Microphone", -1},                           // missing
        {std::to_string(strict16k), strict16k},               // by index
        {std::to_string(strict48k), -1},                      // an index that can't be opened
        {"99999", -1},
    };
    for (const auto& c : cases) {
        const std::optional<int> got = resolve_device(audio, c.d);
        // An empty result becomes -1, the table's mark for the default microphone.
        EXPECT_EQ(got.value_or(-1), c.expected) << "'" << c.d << "'";
    }
}

TEST(PortAudioDevices, ARefreshReadsTheChangedConfiguration) {
    const std::string base = std::getenv("ALSA_CONFIG_PATH");
    // The process id keeps test processes that run side by side from sharing a file.
    const auto extra =
        std::filesystem::temp_directory_path() / ("mirla-hotplug-" + std::to_string(getpid()) + ".conf");
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before ALSA reads it.
        std::ofstream(extra)
            << "pcm.MirlaHotplug { type plug slave.pcm { type mirla_test_mic rate 16000 } }\n";
    }
    PortAudioSystem audio;
    std::lock_guard lock(_audio_lock());
    // The file exists already but isn't in ALSA_CONFIG_PATH yet, so the name must not resolve.
    EXPECT_EQ(resolve_device(audio, "hotplug"), std::nullopt);

    setenv("ALSA_CONFIG_PATH", (base + ":" + extra.string()).c_str(), 1);
    _reinit_audio(audio);
    const int plugged = device_index(audio, "MirlaHotplug");
    EXPECT_GE(plugged, 0);
    EXPECT_EQ(resolve_device(audio, "hotplug"), plugged);

    setenv("ALSA_CONFIG_PATH", base.c_str(), 1);
    // The restored path takes effect here; without this call the old list would still hold the
    // device.
    _reinit_audio(audio);
    EXPECT_EQ(device_index(audio, "MirlaHotplug"), -1);
    EXPECT_EQ(resolve_device(audio, "hotplug"), std::nullopt);
    std::filesystem::remove(extra);
}

}  // namespace
}  // namespace mirla::test
