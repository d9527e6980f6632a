/*
 * Checks how a configured device string becomes an input device index, or nullopt for the default
 * device. The tests fill a FakeAudioSystem with host APIs, a device list and the set of indices
 * that open, then compare what resolve_device returns. One table walks the rules, a second
 * isolates the candidate order that _input_device_indices supplies. The last test takes devices
 * away step by step on one fake, so its later checks build on the earlier ones.
 */
#include "engine/device_resolution.h"

#include <gtest/gtest.h>

#include "fakes/fake_audio_system.h"

namespace mirla::test {
namespace {

// Windows-like table: MME lists first, DirectSound second, so index order and preference differ.
void windows_like(FakeAudioSystem& a) {
    // The lists hold indices into device_list. The same headset microphone is 1 under MME, 5 under
    // DirectSound and 7 under WASAPI, so the index returned reveals the order in which candidates
    // were tried.
    a.apis = std::vector<HostApiInfo>{
        {"MME", {0, 1, 2, 3}}, {"Windows DirectSound", {4, 5, 6}}, {"Windows WASAPI", {7}}};
    a.default_api = 0;
    // The number is the input channel count; 0 makes a device output-only.
    a.device_list = std::vector<DeviceInfo>{
        {"Microsoft Sound Mapper - Input", 2}, {"Microfoon (USB Headset)", 1},
        {"Luidsprekers (USB Headset)", 0},     {"3", 1},  // a device whose name is a digit
        {"Primary Sound Capture Driver", 2},   {"Microfoon (USB Headset)", 1},
        {"Luidsprekers (USB Headset)", 0},     {"Microfoon (USB Headset)", 1},
    };
    // Index 6 is left out, for the case of a number that is listed but doesn't open.
    a.openable = {0, 1, 2, 3, 4, 5, 7};
}

// Linux-like table: one ALSA host API as default, after an OSS one that lists a device first.
void linux_like(FakeAudioSystem& a) {
    // "webcam" occurs in the names of devices 0 and 2; trying ALSA's list before the rest gives 2,
    // where plain index order would give 0.
    a.apis = std::vector<HostApiInfo>{{"OSS", {0}}, {"ALSA", {1, 2, 3, 4}}};
    a.default_api = 1;
    a.device_list = std::vector<DeviceInfo>{
        {"/dev/dsp webcam", 1},
        {"HDA Intel: ALC892 Analog", 2},
        {"WEBCAM C270: USB Audio", 1},
        {"Monitor speakers", 0},
        {"pulse", 32},
    };
    a.openable = {0, 1, 2, 3, 4};
}

TEST(ResolveDevice, FirstRuleThatApplies) {
    // A string of digits is read as a number: "03" gives 3 although no device name contains "03".
    // "-1" and "2a" go to name matching instead and find nothing.
    const struct {
        const char* why;
        void (*table)(FakeAudioSystem&);
        std::string d;
        std::optional<int> expected;
    } cases[] = {
        {"empty: the default", windows_like, "", std::nullopt},
        {"DirectSound devices come first", windows_like, "usb headset", 5},
        {"matching ignores case", windows_like, "MICROFOON", 5},
        {"a saved name matches a longer device name", windows_like, "Headset)", 5},
        {"output-only devices are passed over", windows_like, "luidsprekers", std::nullopt},
        {"an index that opens", windows_like, "3", 3},
        {"an index with leading zero", windows_like, "03", 3},
        {"an index that doesn't open", windows_like, "6", std::nullopt},
        {"an index past the end", windows_like, "42", std::nullopt},
        {"an index beyond int", windows_like, "99999999999999999999", std::nullopt},
        {"'-1' is a name", windows_like, "-1", std::nullopt},
        {"'2a' is a name", windows_like, "2a", std::nullopt},
        {"no device has it", windows_like, "Blue Yeti", std::nullopt},
        {"the default host API first", linux_like, "webcam", 2},
        {"then the others in index order", linux_like, "/dev/dsp", 0},
        {"non-ASCII lower-casing", linux_like, "hda intel: alc892", 1},
        {"a whole name", linux_like, "pulse", 4},
    };
    for (const auto& c : cases) {
        FakeAudioSystem audio;
        c.table(audio);
        EXPECT_EQ(resolve_device(audio, c.d), c.expected) << c.why << " ('" << c.d << "')";
    }
}

TEST(ResolveDevice, CandidateOrderWithoutPreferredHostApi) {
    const struct {
        const char* why;
        std::optional<std::vector<HostApiInfo>> apis;
        std::optional<int> default_api;
        // nullopt means that no host API is preferred; matching then follows the device list
        // itself, where "mic one" at 1 comes before "Mic two" at 2.
        std::optional<std::vector<int>> preferred;
        std::optional<int> resolved;  // of "mic" over devices 0 "speaker", 1 "mic one", 2 "Mic two"
    } cases[] = {
        {"default host API first", std::vector<HostApiInfo>{{"ALSA", {1}}, {"JACK", {2}}}, 1,
         std::vector<int>{2}, 2},
        {"default host API lookup fails", std::vector<HostApiInfo>{{"ALSA", {1}}, {"JACK", {2}}},
         std::nullopt, std::nullopt, 1},
        {"default host API out of range", std::vector<HostApiInfo>{{"ALSA", {1}}}, 3, std::nullopt, 1},
        {"no host APIs at all", std::vector<HostApiInfo>{}, 0, std::nullopt, 1},
        {"host APIs cannot be enumerated", std::nullopt, 0, std::nullopt, 1},
        {"DirectSound in any case", std::vector<HostApiInfo>{{"ALSA", {1}}, {"directSOUND", {2, 0}}}, 0,
         std::vector<int>{2, 0}, 2},
    };
    for (const auto& c : cases) {
        FakeAudioSystem audio;
        audio.apis = c.apis;
        audio.default_api = c.default_api;
        audio.device_list = std::vector<DeviceInfo>{{"speaker", 0}, {"mic one", 1}, {"Mic two", 1}};
        // Everything opens, so the order alone decides between the two microphones.
        audio.openable = {0, 1, 2};
        // The DirectSound case expects {2, 0} back although device 0 has no inputs: this list
        // isn't filtered by channels.
        EXPECT_EQ(_input_device_indices(audio), c.preferred) << c.why;
        EXPECT_EQ(resolve_device(audio, "mic"), c.resolved) << c.why;
    }
}

TEST(ResolveDevice, UnopenableOrUnlistedCandidatesAreSkippedAndEnumerationFailureGivesDefault) {
    FakeAudioSystem audio;
    windows_like(audio);
    // The candidates run 4, 5, 6 and then 0, 1, 2, 3, 7. Without 5 the first match that opens is
    // 1, and without 1 as well it is 7.
    audio.openable.erase(5);
    EXPECT_EQ(resolve_device(audio, "usb headset"), 1) << "the next match in candidate order";
    audio.openable.erase(1);
    EXPECT_EQ(resolve_device(audio, "usb headset"), 7);
    audio.apis = std::vector<HostApiInfo>{{"Windows DirectSound", {99, 7}}};  // an index the list lacks
    EXPECT_EQ(resolve_device(audio, "usb headset"), 7);
    audio.device_list = std::nullopt;
    EXPECT_EQ(resolve_device(audio, "usb headset"), std::nullopt);
    EXPECT_EQ(resolve_device(audio, "7"), 7) << "an index needs no enumeration";
}

}  // namespace
}  // namespace mirla::test
