/*
 * Packs 16-bit samples into a WAV file in memory and unpacks raw PCM bytes, going byte by byte so
 * the result does not depend on the machine's byte order.
 */
#include "service/transcription/pcm_wav.h"

namespace mirla::service {
namespace {

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string pcm_wav(std::span<const std::int16_t> samples) {
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string wav;
    wav.reserve(44 + data_bytes);
    wav += "RIFF";
    // The RIFF size leaves out its own 8-byte chunk start: 44 - 8 = 36, plus the data.
    put_le(wav, 36 + data_bytes, 4);
    wav += "WAVEfmt ";
    put_le(wav, 16, 4);
    put_le(wav, 1, 2);  // PCM
    put_le(wav, 1, 2);  // mono
    put_le(wav, 16000, 4);
    // Bytes per second: 16000 samples of 2 bytes.
    put_le(wav, 32000, 4);
    put_le(wav, 2, 2);
    put_le(wav, 16, 2);
    wav += "data";
    put_le(wav, data_bytes, 4);
    for (const std::int16_t sample : samples) put_le(wav, static_cast<std::uint16_t>(sample), 2);
    return wav;
}

std::vector<std::int16_t> pcm_samples(std::string_view bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // Going through unsigned char stops a low byte of 0x80 or more from sign-extending over the
    // high byte: FE FF gives 0xFFFE, which is -2.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return samples;
}

}  // namespace mirla::service
