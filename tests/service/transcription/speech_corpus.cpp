#include "speech_corpus.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/wav.h"

namespace mirla::test {
namespace {

const std::string DATA = "/usr/share/pocketsphinx/test/data/";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// The LibriVox transcription file: "<s> words </s> (file-id)" per line.
std::vector<SpokenRecording> librivox() {
    std::vector<SpokenRecording> recordings;
    std::istringstream lines(read_file(DATA + "librivox/transcription"));
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.rfind('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        SpokenRecording r;
        r.name = line.substr(open + 1, close - open - 1);
        std::string words;
        for (const std::string& word : words_of(line.substr(0, open)))
            if (word != "s") words += (words.empty() ? "" : " ") + word;  // the <s> and </s> markers
        r.transcript = words;
        r.wav = read_file(DATA + "librivox/" + r.name + ".wav");
        if (r.wav.empty()) return {};
        recordings.push_back(std::move(r));
    }
    return recordings;
}

}  // namespace

std::vector<SpokenRecording> spoken_recordings() {
    const std::string raw = read_file(DATA + "goforward.raw");  // s16 little-endian mono 16 kHz, no header
    if (raw.empty()) return {};
    std::vector<std::int16_t> samples(raw.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                               static_cast<unsigned char>(raw[2 * i + 1]) << 8);
    std::vector<SpokenRecording> recordings{{"goforward", "go forward ten meters", to_wav(samples)}};
    std::vector<SpokenRecording> sentences = librivox();
    if (sentences.size() != 5) return {};
    std::move(sentences.begin(), sentences.end(), std::back_inserter(recordings));
    return recordings;
}

std::size_t word_count(const std::string& text) { return words_of(text).size(); }

std::size_t word_errors(const std::string& reference, const std::string& hypothesis) {
    const std::vector<std::string> ref = words_of(reference), hyp = words_of(hypothesis);
    std::vector<std::size_t> previous(hyp.size() + 1), current(hyp.size() + 1);
    for (std::size_t j = 0; j <= hyp.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                                   previous[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return previous[hyp.size()];
}

double word_error_rate(const std::string& reference, const std::string& hypothesis) {
    const std::size_t n = word_count(reference);
    if (n == 0) return word_count(hypothesis) == 0 ? 0.0 : 1.0;
    return static_cast<double>(word_errors(reference, hypothesis)) / static_cast<double>(n);
}

}  // namespace mirla::test
