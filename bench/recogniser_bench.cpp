// The built-in recogniser on real speech (pocketsphinx-testdata): word error rate and real-time factor per
// recording; then what the service adds around any recogniser for a 10 s recording (WAV and field checks,
// the word list into the prompt and onto the text, polishing), as the median of many runs.
// Run: <build>/bench/recogniser_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/wav.h"
#include "service/transcription/polish.h"
#include "service/transcription/transcriber_factory.h"
#include "service/transcription/upload_fields.h"
#include "service/transcription/wav_upload.h"
#include "service/words/word_list_application.h"
#include "speech_corpus.h"

namespace mirla {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return (values[values.size() / 2] + values[(values.size() - 1) / 2]) / 2;
}

void recognition_figures() {
    const auto recordings = test::spoken_recordings();
    if (recordings.empty()) {
        std::printf("pocketsphinx-testdata is not installed: no recognition figures\n");
        return;
    }
    const auto transcriber = service::make_transcriber(service::TranscriberOptions{});
    auto request_for = [](const test::SpokenRecording& r) {
        service::TranscriptionRequest request;
        request.wav = r.wav;
        request.language = "en";
        request.engine = "pocketsphinx";
        return request;
    };
    const auto load_start = Clock::now();
    (void)transcriber->transcribe(request_for(recordings.front()));
    std::printf("first request, model load included: %.0f ms\n\n", ms_since(load_start));

    std::printf("%-44s %6s %6s %8s %8s\n", "recording", "words", "errors", "audio s", "RTF");
    std::size_t words = 0, errors = 0;
    double audio_s = 0, busy_s = 0;
    for (const auto& recording : recordings) {
        const auto start = Clock::now();
        const service::TranscriptionOutcome outcome = transcriber->transcribe(request_for(recording));
        const double took_s = ms_since(start) / 1000;
        const double seconds = static_cast<double>(recording.wav.size() - 44) / 32000;
        const std::size_t n = test::word_count(recording.transcript);
        const std::size_t wrong = test::word_errors(recording.transcript, outcome.raw_text);
        std::printf("%-44s %6zu %6zu %8.2f %8.3f  %s\n", recording.name.c_str(), n, wrong, seconds, took_s / seconds,
                    outcome.status == 200 ? "" : outcome.detail.c_str());
        words += n, errors += wrong, audio_s += seconds, busy_s += took_s;
    }
    std::printf("%-44s %6zu %6zu %8.2f %8.3f\n", "all", words, errors, audio_s, busy_s / audio_s);
    std::printf("word error rate: %.1f %%\n\n", 100.0 * static_cast<double>(errors) / static_cast<double>(words));
}

void overhead_figures() {
    const std::string wav = to_wav(std::vector<std::int16_t>(160000, 7));  // 10 s
    std::vector<service::WordEntry> words;
    for (int i = 0; i < 100; ++i)
        words.push_back({"Term" + std::to_string(i), {"term " + std::to_string(i), "terms" + std::to_string(i)}});
    words.push_back({"Mirla", {"mirle", "mir la"}});
    const std::string recognised =
        "so this is what i said to mirle this morning when the meeting about term 42 started and nobody "
        "knew which version of the report we were supposed to read before lunch with mir la";

    std::vector<double> runs;
    std::string sink;
    for (int i = 0; i < 2000; ++i) {
        const auto start = Clock::now();
        const service::WavCheck check = service::read_wav(wav);
        const service::LanguageField language = service::read_language("en");
        const std::string fault = service::duration_fault("10.0", check.audio->seconds());
        const std::string prompt = service::vocabulary_hint(words);
        const std::string text = service::polish(service::apply_word_list(recognised, words));
        runs.push_back(ms_since(start));
        sink = text + prompt + fault + *language.code;
    }
    std::printf("overhead without the recogniser, 10 s recording, %zu-entry word list: median %.3f ms, max %.3f ms "
                "(%zu runs)\n",
                words.size(), median(runs), *std::max_element(runs.begin(), runs.end()), runs.size());
    std::printf("  result: %s\n", sink.substr(0, 120).c_str());
}

}  // namespace
}  // namespace mirla

int main() {
    mirla::recognition_figures();
    mirla::overhead_figures();
}
