/*
 * Builds a 44-byte RIFF header and 16,000 samples in a string, each number lowest byte first
 * whatever the machine's own order.
 */
#include "service/transcription/test_recording.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace mirla::service {
namespace {

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string test_recording_wav() {
    constexpr std::uint32_t rate = 16000, samples = rate, data_bytes = samples * 2;
    std::string wav = "RIFF";
    // The RIFF size leaves out its own first eight bytes: 36 + 32,000 = 32,036.
    put_le(wav, 36 + data_bytes, 4);
    wav += "WAVEfmt ";
    put_le(wav, 16, 4);
    put_le(wav, 1, 2);  // PCM
    put_le(wav, 1, 2);  // mono
    put_le(wav, rate, 4);
    // Bytes per second, then bytes per sample frame.
    put_le(wav, rate * 2, 4);
    put_le(wav, 2, 2);
    put_le(wav, 16, 2);
    wav += "data";
    put_le(wav, data_bytes, 4);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const double s = 1000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate);
        // Going through 16 unsigned bits keeps the two's complement pattern: -1 is written as FF
        // FF.
        put_le(wav, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s))), 2);
    }
    return wav;
}

}  // namespace mirla::service
