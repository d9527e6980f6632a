/*
 * Builds the default settings and the engine rig, and gathers hand-overs under one mutex so that a
 * test can wait for recordings delivered by worker threads.
 */
#include "engine/engine_rig.h"

#include <chrono>

namespace mirla::test {

std::vector<HandOvers::Recording> HandOvers::wait_for(std::size_t count) {
    std::unique_lock guard(mutex);
    arrived.wait_for(guard, std::chrono::seconds(2), [&] { return recordings.size() >= count; });
    // After a timeout this holds fewer than `count` recordings, so callers check the size. The
    // copy is made with the lock still held, as a late worker may be appending.
    return recordings;
}

Engine::HandOver HandOvers::collector(std::shared_ptr<HandOvers> sink) {
    return [sink = std::move(sink)](std::vector<std::int16_t> samples, std::string target_app,
                                    std::shared_ptr<LiveStream>) {
        std::lock_guard guard(sink->mutex);
        sink->recordings.push_back({std::move(samples), std::move(target_app)});
        sink->arrived.notify_all();
    };
}

std::size_t HandOvers::count() {
    std::lock_guard guard(mutex);
    return recordings.size();
}

ResolvedSettings default_settings() {
    ResolvedSettings s;
    s.LANGUAGE = "nl";
    s.ENGINE = "whisper";
    s.OUTPUT = "polished";
    s.INSERT_MODE = "paste";
    s.HOTKEY = "ctrl+shift";
    return s;
}

EngineRig::EngineRig(ResolvedSettings resolved, std::string device) : settings(std::move(resolved), false) {
    // The device is in place before the engine is constructed on these settings.
    settings.set_device(std::move(device));
    engine = std::make_unique<Engine>(
        settings, desktop, audio, [this] { return now.load(); }, HandOvers::collector(hand_overs));
}

}  // namespace mirla::test
