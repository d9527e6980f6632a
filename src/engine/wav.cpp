/*
 * Builds a WAV in memory: the header field by field, low byte first, then the samples as one
 * block. Without samples the result is the bare 44-byte header.
 */
#include "engine/wav.h"

#include <bit>

#include "engine/audio_system.h"

namespace mirla {
namespace {

// Low byte first: 16000 (0x3E80) goes out as 80 3E 00 00.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put_u16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

}  // namespace

std::string to_wav(const std::vector<std::int16_t>& audio) {
    constexpr std::uint16_t channels = 1, bits = 16, block_align = channels * bits / 8;
    // Two bytes per sample, so 16,000 samples give 32,000. The length must fit the header's 32-bit
    // field.
    const auto data_bytes = static_cast<std::uint32_t>(audio.size() * block_align);
    std::string out;
    out.reserve(44 + data_bytes);
    out += "RIFF";
    // Counts what follows this field: 44 header bytes less the first 8, plus the data.
    put_u32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, channels);
    put_u32(out, SAMPLE_RATE);
    put_u32(out, SAMPLE_RATE * block_align);
    put_u16(out, block_align);
    put_u16(out, bits);
    out += "data";
    put_u32(out, data_bytes);
    // The samples already lie in memory as the file wants them: one block copy, not 2 bytes at a time.
    static_assert(std::endian::native == std::endian::little);
    out.append(reinterpret_cast<const char*>(audio.data()), data_bytes);
    return out;
}

}  // namespace mirla
