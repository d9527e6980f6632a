// The Whisper-compatible upstream takes whole files only. A stream is cut at its pauses (PauseSegmenter), and
// each finished segment goes upstream at once, on a thread of its own, while the speaker goes on; at the end
// only the last segment is waited for, and the texts are joined in the order they were spoken.
//
// The join: each segment's text trimmed, joined with one space, empty ones left out. Cuts fall in pauses of
// 400 ms or more, where no word is spoken; only the forced cut of a segment that ran 25 s without such a
// pause can fall inside a word, and it falls at that stretch's quietest 20 ms, most likely a gap between
// words. A word that it does split comes out as the upstream heard its two halves, neither merged nor
// dropped: guessing which fragments belong together would change right text more often than mend split
// words.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "service/transcription/pause_segmenter.h"
#include "service/transcription/pcm_wav.h"
#include "service/transcription/whisper_recogniser.h"

namespace mirla::service {
namespace {

// One segment's request, shared with the thread that sends it, so that a stream dropped meanwhile leaves the
// thread nothing to wait for.
struct Upload {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Recognition> recognition;

    Recognition wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return recognition.has_value(); });
        return *recognition;
    }
};

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

class SegmentedUploadStream : public RecognitionStream {
  public:
    // Requests in flight per stream; past them the stream waits for its oldest before sending another.
    static constexpr std::size_t MAX_IN_FLIGHT = 3;

    SegmentedUploadStream(WhisperRecogniser upstream, std::string language, std::string prompt)
        : upstream_(std::move(upstream)), language_(std::move(language)), prompt_(std::move(prompt)) {}

    bool take(std::span<const std::int16_t> samples) override {
        for (auto& segment : segmenter_.take(samples)) send(std::move(segment));
        return true;
    }

    Recognition finish() override {
        if (auto rest = segmenter_.finish()) send(std::move(*rest));
        std::string text;
        for (Recognition& recognition : finished_) {
            if (recognition.status != 200) return recognition;
            append(text, recognition.text);
        }
        for (const auto& upload : in_flight_) {
            Recognition recognition = upload->wait();
            if (recognition.status != 200) return recognition;
            append(text, recognition.text);
        }
        return Recognition{200, text, {}};
    }

  private:
    static void append(std::string& text, std::string_view part) {
        part = trimmed(part);
        if (part.empty()) return;
        if (!text.empty()) text += ' ';
        text += part;
    }

    void send(std::vector<std::int16_t> segment) {
        if (in_flight_.size() >= MAX_IN_FLIGHT) {
            finished_.push_back(in_flight_.front()->wait());
            in_flight_.pop_front();
        }
        auto upload = std::make_shared<Upload>();
        std::thread([upload, upstream = upstream_, language = language_, prompt = prompt_,
                     wav = pcm_wav(segment)]() mutable {
            const std::string_view file(wav);
            Recognition recognition =
                upstream.recognise(RecognitionInput{PcmAudio{file, file.substr(44)}, language, prompt});
            std::lock_guard lock(upload->mutex);
            upload->recognition = std::move(recognition);
            upload->done.notify_all();
        }).detach();
        in_flight_.push_back(std::move(upload));
    }

    const WhisperRecogniser upstream_;
    const std::string language_, prompt_;
    PauseSegmenter segmenter_;
    std::vector<Recognition> finished_;  // in order, before those in flight
    std::deque<std::shared_ptr<Upload>> in_flight_;
};

}  // namespace

std::unique_ptr<RecognitionStream> WhisperRecogniser::open_stream(std::string language,
                                                                  std::string prompt) const {
    return std::make_unique<SegmentedUploadStream>(*this, std::move(language), std::move(prompt));
}

}  // namespace mirla::service
