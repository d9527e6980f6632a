#pragma once
#include <string>
#include <vector>

namespace mirla::test {

// A recording of real human speech from Debian's pocketsphinx-testdata, as the client would upload it.
struct SpokenRecording {
    std::string name;
    std::string transcript;  // lower case, words separated by single spaces
    std::string wav;         // 16 kHz mono 16-bit PCM
};

// "go forward ten meters" and the five LibriVox sentences with their transcripts. Empty when the package
// is missing or a file cannot be read.
std::vector<SpokenRecording> spoken_recordings();

// Word-level edit distance between `hypothesis` and `reference` over the reference's word count; case and
// punctuation are ignored. 0 for two empty texts, 1 for any words against an empty reference.
double word_error_rate(const std::string& reference, const std::string& hypothesis);

// Word-level edit distance, as word_error_rate counts it.
std::size_t word_errors(const std::string& reference, const std::string& hypothesis);
std::size_t word_count(const std::string& text);

}  // namespace mirla::test
