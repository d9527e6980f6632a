/*
 * Turns the raw speech file into 16-bit samples and finds an audio device by its exact name, for
 * tests that need spoken input.
 */
#include "engine/test_microphone.h"

#include <fstream>
#include <iterator>

namespace mirla::test {

std::vector<std::int16_t> spoken_test_audio() {
    std::ifstream in(MIRLA_TEST_SPEECH_RAW, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Rounds down, so a stray last byte is left out; a file that can't be opened gives no samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // Low byte first, whatever the host. The unsigned casts stop a byte such as 0xFE from
    // spreading its sign over the high byte: FE FF gives -2.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return samples;
}

int device_index(AudioSystem& audio, const std::string& name) {
    // A failed listing counts as an empty one and ends in -1.
    const auto devices = audio.devices().value_or(std::vector<DeviceInfo>{});
    for (std::size_t d = 0; d < devices.size(); ++d)
        if (devices[d].name == name) return static_cast<int>(d);
    return -1;
}

}  // namespace mirla::test
