#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace mirla::service {

// `samples` as the file an upload carries: the 44-byte RIFF/WAVE header of 16 kHz mono 16-bit PCM, then
// the samples little-endian.
std::string pcm_wav(std::span<const std::int16_t> samples);

}  // namespace mirla::service
