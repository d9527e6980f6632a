#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mirla::service {

// How loud the frames of one stream are: a frame is quiet below a tenth (-20 dB) of the loudest frame so far,
// or below a floor for a stream that never gets loud.
class StreamLevel {
  public:
    static constexpr double RELATIVE_QUIET = 0.1, QUIET_FLOOR = 100.0;
    // The RMS of `frame`, which then counts towards the stream's level.
    double hear(std::span<const std::int16_t> frame);
    bool quiet(double rms) const;

  private:
    double level_ = 0;
};

// Tells where a stream's pauses end: after speech, the 20th quiet frame of 20 ms in a row (400 ms), for a
// recogniser that decodes as the samples come and closes an utterance there.
class PauseWatch {
  public:
    // The offsets in `samples` just after which a pause has lasted 400 ms, in order.
    std::vector<std::size_t> take(std::span<const std::int16_t> samples);

  private:
    StreamLevel level_;
    std::vector<std::int16_t> frame_;
    std::size_t quiet_run_ = 0;
    bool has_speech_ = false;
};

// Cuts a stream of speech (16 kHz mono) into segments at its pauses, for a recogniser that takes whole files
// only. The samples are judged in frames of 20 ms by their RMS level (StreamLevel). A segment ends once
// speech has been followed by 400 ms of quiet frames; one that runs 25 s without such a pause is cut after
// its quietest frame (past its first 5 s), the most likely gap between two words. Stretches without any
// speech frame are dropped: a recogniser given silence tends to make up words.
class PauseSegmenter {
  public:
    static constexpr std::size_t FRAME = 320;  // 20 ms
    static constexpr std::size_t PAUSE_FRAMES = 20, LONGEST_FRAMES = 1250, SHORTEST_FORCED_FRAMES = 250;

    // The segments that `samples` finish, in order.
    std::vector<std::vector<std::int16_t>> take(std::span<const std::int16_t> samples);
    // What is left at the end of the stream, when it holds speech.
    std::optional<std::vector<std::int16_t>> finish();

  private:
    void end_of_frame(std::vector<std::vector<std::int16_t>>& finished);
    // Whether the current segment holds speech, and how many quiet frames end it; judged anew after a cut.
    void rejudge();

    StreamLevel level_;
    std::vector<std::int16_t> current_;
    std::vector<double> frame_rms_;  // of the current segment's whole frames
    std::size_t quiet_run_ = 0;
    bool has_speech_ = false;
};

}  // namespace mirla::service
