#include "engine/recording_duration.h"

#include <charconv>

#include "engine/audio_system.h"

namespace mirla {
namespace {

// Fixed notation with a precision rounds the double's exact binary value, ties to even.
std::string two_decimals(double value) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, /*precision=*/2);
    return std::string(buffer, result.ptr);
}

}  // namespace

double recording_duration(std::size_t samples) {
    const std::string text = two_decimals(static_cast<double>(samples) / SAMPLE_RATE);
    double rounded = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

std::string duration_text(double duration) {
    std::string text = two_decimals(duration);
    while (text.size() >= 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    return text;
}

}  // namespace mirla
