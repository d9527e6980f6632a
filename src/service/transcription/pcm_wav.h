#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirla::service {

// `samples` as the file an upload carries: the 44-byte RIFF/WAVE header of 16 kHz mono 16-bit PCM, then
// the samples little-endian.
std::string pcm_wav(std::span<const std::int16_t> samples);
// The samples that `bytes` hold, 16-bit little-endian; an odd last byte is left out.
std::vector<std::int16_t> pcm_samples(std::string_view bytes);

}  // namespace mirla::service
