/*
 * A least-recently-used cache: the list holds the means in order of use and the map finds a
 * speaker's node in it. Both change together under one mutex.
 */
#include "service/transcription/speaker_means.h"

namespace mirla::service {

std::optional<SpeakerMeans::Mean> SpeakerMeans::start_for(const std::string& speaker) {
    std::lock_guard lock(mutex_);
    if (const auto found = by_speaker_.find(speaker); !speaker.empty() && found != by_speaker_.end()) {
        // splice relinks the node without copying it, so the iterator in the map stays valid.
        recent_.splice(recent_.begin(), recent_, found->second);
        return found->second->second;
    }
    return latest_;
}

void SpeakerMeans::remember(const std::string& speaker, Mean mean) {
    std::lock_guard lock(mutex_);
    // Copied before `mean` is moved from below.
    latest_ = mean;
    if (speaker.empty()) return;
    if (const auto found = by_speaker_.find(speaker); found != by_speaker_.end()) {
        found->second->second = std::move(mean);
        recent_.splice(recent_.begin(), recent_, found->second);
        return;
    }
    if (recent_.size() == capacity_) {
        // The map entry goes first, because its key is read from the node that pop_back destroys.
        by_speaker_.erase(recent_.back().first);
        recent_.pop_back();
    }
    recent_.emplace_front(speaker, std::move(mean));
    by_speaker_.emplace(speaker, recent_.begin());
}

std::size_t SpeakerMeans::size() {
    std::lock_guard lock(mutex_);
    return recent_.size();
}

}  // namespace mirla::service
