#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mirla {

// A RIFF/WAVE file in memory: the canonical 44-byte header (PCM, mono, 16,000 samples per second,
// 16 bits) with the data length filled in, then the samples little-endian. The bytes are held in a
// std::string, the form in which request bodies travel.
std::string to_wav(const std::vector<std::int16_t>& audio);

}  // namespace mirla
