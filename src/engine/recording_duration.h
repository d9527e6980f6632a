#pragma once
#include <cstddef>
#include <string>

namespace mirla {

// The length of `samples` samples at 16,000 per second, rounded to two decimals on the exact value of
// the double, an exact half to the even digit (2,000 samples: 0.12; 6,000: 0.38).
double recording_duration(std::size_t samples);

// The duration as the service receives it: two decimals at most, trailing zeros dropped but one digit
// kept after the point, never an exponent ("0.35", "1.5", "2.0", "12.34").
std::string duration_text(double duration);

}  // namespace mirla
