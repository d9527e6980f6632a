/*
 * Checks how microphones are listed, matched by name and named as active, and how a recorded peak
 * becomes a message to the user. The listing tests describe a machine as a table of devices and
 * host APIs, which `list` loads into a fresh FakeAudioSystem before the function under test reads
 * it. The other tests call plain functions with values on both sides of each limit. Rows run under
 * SCOPED_TRACE, so a failure names its row.
 */
#include "microphones/microphone_list.h"

#include <gtest/gtest.h>

#include "engine/device_name.h"
#include "fakes/fake_audio_system.h"
#include "microphones/microphone_test.h"
#include "settings/settings_file.h"

namespace mirla {
namespace {

using Names = std::vector<std::string>;

// The defaults describe a usable stereo microphone, so a row spells out only what is special; 0
// channels means no input.
struct Device {
    std::string name;
    int channels = 2;
    bool openable = true;
};

// Makes `audio` list `devices` by index, grouped into host APIs by index lists.
void list(test::FakeAudioSystem& audio, const std::vector<Device>& devices,
          std::optional<std::vector<HostApiInfo>> apis, std::optional<int> default_input = 0) {
    audio.apis = std::move(apis);
    audio.default_input = default_input;
    // An empty list is put in place first, because the optional may hold none, which stands for a
    // list that cannot be read.
    audio.device_list = std::vector<DeviceInfo>{};
    // The position in `devices` is the device index that the host API lists and `openable` refer
    // to.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        audio.device_list->push_back({devices[i].name, devices[i].channels});
        if (devices[i].openable) audio.openable.insert(static_cast<int>(i));
    }
}

const std::string HEADSET = "Headset Microphone (USB Audio Device)";

TEST(MicrophoneList, FiltersAndOrder) {
    struct Row {
        const char* what;
        std::vector<Device> devices;
        std::optional<std::vector<HostApiInfo>> apis;
        Names expected;
    };
    // Order matters in these rows. In the first, DirectSound's devices 2 and 3 go before MME's 0
    // and 1, so the full headset name is in when its 31-character form turns up and is dropped.
    // "Laptop Mic", index 4, belongs to no host API and is still added at the end.
    const Row rows[] = {
        {"DirectSound first; MME's name cut at 31 characters is a prefix and not added",
         {{"Microsoft Sound Mapper - Input"},
          {"Headset Microphone (USB Audio D"},
          {"Primary Sound Capture Driver"},
          {HEADSET},
          {"Laptop Mic", 1}},
         std::vector<HostApiInfo>{{"MME", {0, 1}}, {"Windows DirectSound", {2, 3}}},
         {HEADSET, "Laptop Mic"}},
        {"a duplicate name is listed once; when the first is not openable the second is judged on its own",
         {{"Mic", 2, false}, {"Mic"}, {"Mic"}, {"Stuk", 2, false}, {"Stuk", 2, false}},
         std::vector<HostApiInfo>{{"ALSA", {0, 1, 2, 3, 4}}},
         {"Mic"}},
        {"pseudo-devices in any letter case and names with an empty () are never listed",
         {{"VIRTUAL Audio Device"},
          {"my Virtual mic"},
          {"CABLE Output (VB-Audio Virtual Cable)"},
          {"Voicemeeter Out B1"},
          {"Microfoon ( )"},
          {"Mic()"},
          {"Microfoon (Realtek)"}},
         std::vector<HostApiInfo>{{"ALSA", {0, 1, 2, 3, 4, 5, 6}}},
         {"Microfoon (Realtek)"}},
        {"devices without inputs or that cannot record mono 16 kHz are left out",
         {{"Luidspreker", 0}, {"Strikt 48k", 2, false}, {"Goed", 1}},
         std::vector<HostApiInfo>{{"ALSA", {0, 1, 2}}},
         {"Goed"}},
        {"the sweep adds other host APIs' microphones unless shortened or lengthened forms; case counts",
         {{"Alpha Mic"}, {"Alpha"}, {"Alpha Mic Long"}, {"Beta"}, {"Beta 2"}, {"alpha mic"}},
         std::vector<HostApiInfo>{{"Windows DirectSound", {0}}, {"MME", {1, 2, 3, 4, 5}}},
         {"Alpha Mic", "Beta", "alpha mic"}},
        {"no host APIs: every device in index order", {{"Een"}, {"Twee"}}, std::nullopt, {"Een", "Twee"}},
        {"an index the host API names but the device list lacks is passed over",
         {{"Een"}},
         std::vector<HostApiInfo>{{"ALSA", {5, 0}}},
         {"Een"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::FakeAudioSystem audio;
        list(audio, row.devices, row.apis);
        EXPECT_EQ(available_input_devices(audio), row.expected);
    }
}

TEST(MicrophoneList, ADeviceListThatCannotBeReadGivesNoMicrophones) {
    test::FakeAudioSystem audio;
    list(audio, {{"Een"}}, std::vector<HostApiInfo>{{"ALSA", {0}}});
    // Only the device list is taken away; the host API still names index 0, which must not be
    // looked up.
    audio.device_list = std::nullopt;
    EXPECT_EQ(available_input_devices(audio), Names{});
}

TEST(MicrophoneList, SameMic) {
    struct Row {
        std::string a, b;
        bool same;
    };
    // Names match when one is the start of the other, ignoring case, also for letters outside
    // ASCII such as Ó. An empty name is the start of everything, yet matches nothing, not even
    // another empty one.
    for (const Row& row : {Row{"", "Mic", false}, Row{"Mic", "", false}, Row{"", "", false},
                           Row{HEADSET, "headset microphone (usb audio d", true}, Row{"MIC", "mic", true},
                           Row{"Mic A", "Mic B", false}, Row{"MIKROFÓN", "mikrofón", true}}) {
        SCOPED_TRACE(row.a + " / " + row.b);
        EXPECT_EQ(_same_mic(row.a, row.b), row.same);
        // Either name may be the shortened one, so swapping them must give the same answer.
        EXPECT_EQ(_same_mic(row.b, row.a), row.same);
    }
}

TEST(MicrophoneList, ActiveMicName) {
    struct Row {
        const char* what;
        std::string device;
        std::optional<int> default_input;
        std::string expected;
    };
    // By index: 0 a usable default, 1 the headset, 2 an output without inputs, 3 a microphone that
    // cannot be opened. The rows below choose the default by these numbers.
    const std::vector<Device> devices = {{"Standaard"}, {HEADSET}, {"Luidspreker", 0}, {"Stuk", 2, false}};
    for (const Row& row : {
             // A preferred name is tried first and may be partial: "headset" finds the full
             // headset name. If that fails the default counts, and "?" is left when the default is
             // missing, has no inputs or lies beyond the list, as 9 does here.
             Row{"following the default", "", 0, "Standaard"},
             Row{"a preferred microphone that is connected", "headset", 0, HEADSET},
             Row{"a preferred microphone that is gone: the default", "Weg", 0, "Standaard"},
             Row{"a preferred microphone that cannot be opened: the default", "Stuk", 0, "Standaard"},
             Row{"no default input device", "", std::nullopt, "?"},
             Row{"a default that is no input device", "", 2, "?"},
             Row{"a default beyond the device list", "Weg", 9, "?"},
         }) {
        SCOPED_TRACE(row.what);
        test::FakeAudioSystem audio;
        list(audio, devices, std::vector<HostApiInfo>{{"ALSA", {0, 1, 2, 3}}}, row.default_input);
        EXPECT_EQ(active_mic_name(audio, row.device), row.expected);
    }
}

TEST(MicrophoneList, DeviceNamesBecomeTextThatTheSettingsFileCanHold) {
    struct Row {
        const char* reported;
        std::string text;
    };
    // A null name becomes empty text, valid UTF-8 stays as it is, and each of the two invalid
    // bytes turns into one U+FFFD.
    for (const Row& row : {Row{nullptr, ""}, Row{"Microfoon (Realtek)", "Microfoon (Realtek)"},
                           Row{"Mikrofón", "Mikrofón"}, Row{"Mic \xe9\xff", "Mic \uFFFD\uFFFD"}}) {
        SCOPED_TRACE(row.text);
        const std::string text = device_name_text(row.reported);
        EXPECT_EQ(text, row.text);
        EXPECT_NO_THROW(settings_text(Json{{"device", text}}));
    }
}

TEST(MicrophoneTest, VerdictOfThePeak) {
    struct Row {
        double peak;
        std::string verdict;
    };
    const std::string none =
        "Bijna geen geluid opgevangen. Staat de juiste microfoon aan? Kies er eventueel een andere.";
    const std::string loud =
        "Geluid komt erg hard binnen (kans op vervorming). Zet de microfoon wat zachter.";
    // The limits are inclusive for a good level: 400 and 30000 pass, 399 and 30001 do not. The
    // percentage is the peak over 32768, cut and not rounded: 30000 gives 91.55 and shows 91. A
    // negative peak stands for a microphone that did not open.
    for (const Row& row : {
             Row{-1.0, "Kon de microfoon niet openen. Kies een andere microfoon in het menu."},
             Row{0.0, none},
             Row{399.0, none},
             Row{400.0, "Microfoon werkt goed. Niveau ongeveer 1%."},
             Row{16384.0, "Microfoon werkt goed. Niveau ongeveer 50%."},
             Row{30000.0, "Microfoon werkt goed. Niveau ongeveer 91%."},
             Row{30001.0, loud},
             Row{32768.0, loud},
         }) {
        SCOPED_TRACE(row.peak);
        EXPECT_EQ(_mic_verdict(row.peak), row.verdict);
    }
}

TEST(MicrophoneTest, PeakIsTheLargestMagnitude) {
    // The magnitude of -32768 is 32768, one more than a 16-bit sample can hold, so it has to be
    // taken in a wider type to beat 32767.
    const std::vector<std::int16_t> loudest_negative = {5, -32768, 32767};
    const std::vector<std::int16_t> mixed = {-3, 200, -201, 7};
    EXPECT_EQ(_peak_of(loudest_negative), 32768.0);
    EXPECT_EQ(_peak_of(mixed), 201.0);
    // No samples give 0, which the verdict treats as almost no sound and not as a failure to open.
    EXPECT_EQ(_peak_of({}), 0.0);
}

}  // namespace
}  // namespace mirla
