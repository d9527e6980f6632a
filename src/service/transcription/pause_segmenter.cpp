#include "service/transcription/pause_segmenter.h"

#include <algorithm>
#include <cmath>

namespace mirla::service {

std::vector<std::vector<std::int16_t>> PauseSegmenter::take(std::span<const std::int16_t> samples) {
    std::vector<std::vector<std::int16_t>> finished;
    for (const std::int16_t sample : samples) {
        current_.push_back(sample);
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

bool PauseSegmenter::quiet(double rms) const { return rms < std::max(level_ * RELATIVE_QUIET, QUIET_FLOOR); }

void PauseSegmenter::end_of_frame(std::vector<std::vector<std::int16_t>>& finished) {
    double sum = 0;
    for (auto it = current_.end() - FRAME; it != current_.end(); ++it) sum += static_cast<double>(*it) * *it;
    const double rms = std::sqrt(sum / FRAME);
    level_ = std::max(level_, rms);
    frame_rms_.push_back(rms);
    if (quiet(rms)) {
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
    const std::size_t cut = static_cast<std::size_t>(quietest + 1) * FRAME;
    const bool speech_before_cut = std::any_of(frame_rms_.begin(), frame_rms_.begin() + quietest + 1,
                                               [&](double frame) { return !quiet(frame); });
    if (speech_before_cut) finished.emplace_back(current_.begin(), current_.begin() + cut);
    current_.erase(current_.begin(), current_.begin() + cut);
    frame_rms_.erase(frame_rms_.begin(), frame_rms_.begin() + quietest + 1);
    rejudge();
}

void PauseSegmenter::rejudge() {
    has_speech_ = std::any_of(frame_rms_.begin(), frame_rms_.end(), [&](double rms) { return !quiet(rms); });
    quiet_run_ = 0;
    for (auto it = frame_rms_.rbegin(); it != frame_rms_.rend() && quiet(*it); ++it) ++quiet_run_;
}

}  // namespace mirla::service
