/*
 * Finds pauses in a sample stream by comparing each 320-sample frame's RMS with the loudest frame
 * so far. PauseWatch only reports where pauses are reached, while PauseSegmenter buffers the
 * samples and hands out whole segments. Both keep partial frames between calls, so the caller may
 * split the stream anywhere. A frame must be heard before it is judged, since hearing it can raise
 * the threshold.
 */
#include "service/transcription/pause_segmenter.h"

#include <algorithm>
#include <cmath>

namespace mirla::service {

double StreamLevel::hear(std::span<const std::int16_t> frame) {
    double sum = 0;
    for (const std::int16_t sample : frame) sum += static_cast<double>(sample) * sample;
    // The frame must not be empty, or this divides zero by zero.
    const double rms = std::sqrt(sum / static_cast<double>(frame.size()));
    // The level never falls: after a frame of RMS 5000, frames below 500 count as quiet for the
    // rest of the stream.
    level_ = std::max(level_, rms);
    return rms;
}

bool StreamLevel::quiet(double rms) const { return rms < std::max(level_ * RELATIVE_QUIET, QUIET_FLOOR); }

std::vector<std::size_t> PauseWatch::take(std::span<const std::int16_t> samples) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        frame_.push_back(samples[i]);
        if (frame_.size() < PauseSegmenter::FRAME) continue;
        if (level_.quiet(level_.hear(frame_))) {
            // Clearing has_speech_ at the 20th quiet frame makes a longer silence report one pause
            // only.
            if (has_speech_ && ++quiet_run_ == PauseSegmenter::PAUSE_FRAMES) {
                ends.push_back(i + 1);
                has_speech_ = false;
            }
        } else {
            has_speech_ = true;
            quiet_run_ = 0;
        }
        frame_.clear();
    }
    return ends;
}

std::vector<std::vector<std::int16_t>> PauseSegmenter::take(std::span<const std::int16_t> samples) {
    std::vector<std::vector<std::int16_t>> finished;
    for (const std::int16_t sample : samples) {
        current_.push_back(sample);
        // Cuts remove whole frames only, so current_ starts on a frame boundary and this test
        // stays aligned.
        if (current_.size() % FRAME == 0) end_of_frame(finished);
    }
    return finished;
}

std::optional<std::vector<std::int16_t>> PauseSegmenter::finish() {
    const bool speech = has_speech_;
    std::vector<std::int16_t> rest = std::move(current_);
    current_.clear();
    frame_rms_.clear();
    if (!speech) return std::nullopt;
    return rest;
}

void PauseSegmenter::end_of_frame(std::vector<std::vector<std::int16_t>>& finished) {
    const double rms = level_.hear(std::span(current_).last(FRAME));
    frame_rms_.push_back(rms);
    if (level_.quiet(rms)) {
        ++quiet_run_;
    } else {
        quiet_run_ = 0;
        has_speech_ = true;
    }
    if (has_speech_ && quiet_run_ >= PAUSE_FRAMES) {
        finished.push_back(std::move(current_));
        current_.clear();
        frame_rms_.clear();
        quiet_run_ = 0;
        has_speech_ = false;
        return;
    }
    if (frame_rms_.size() < LONGEST_FRAMES) return;
    if (!has_speech_) {
        current_.clear();
        frame_rms_.clear();
        quiet_run_ = 0;
        return;
    }
    const auto quietest =
        std::min_element(frame_rms_.begin() + SHORTEST_FORCED_FRAMES, frame_rms_.end()) - frame_rms_.begin();
    // The quietest frame stays with the finished part: index 700 cuts at 701 * 320 = 224320
    // samples, about 14 s.
    const std::size_t cut = static_cast<std::size_t>(quietest + 1) * FRAME;
    // The speech may lie wholly after the cut, and the level may have risen since a frame was
    // first judged, so the part is judged again.
    const bool speech_before_cut = std::any_of(frame_rms_.begin(), frame_rms_.begin() + quietest + 1,
                                               [&](double frame) { return !level_.quiet(frame); });
    if (speech_before_cut) finished.emplace_back(current_.begin(), current_.begin() + cut);
    current_.erase(current_.begin(), current_.begin() + cut);
    frame_rms_.erase(frame_rms_.begin(), frame_rms_.begin() + quietest + 1);
    // The frames after the cut open the next segment, so the flag and the quiet run must describe
    // them alone.
    rejudge();
}

void PauseSegmenter::rejudge() {
    has_speech_ =
        std::any_of(frame_rms_.begin(), frame_rms_.end(), [&](double rms) { return !level_.quiet(rms); });
    quiet_run_ = 0;
    for (auto it = frame_rms_.rbegin(); it != frame_rms_.rend() && level_.quiet(*it); ++it) ++quiet_run_;
}

}  // namespace mirla::service
