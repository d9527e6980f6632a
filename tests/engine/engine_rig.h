#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fakes/fake_audio_system.h"
#include "platform/fake/fake_desktop.h"

namespace mirla::test {

// What the engine handed on, shared with the worker threads so that a late worker never outlives it.
struct HandOvers {
    struct Recording {
        std::vector<std::int16_t> samples;
        std::string target_app;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Recording> recordings;

    // The engine's hand-over, collecting into `sink`; holding `sink` keeps it alive for late workers.
    static Engine::HandOver collector(std::shared_ptr<HandOvers> sink);
    // Waits up to two seconds until `count` recordings have arrived; returns them all.
    std::vector<Recording> wait_for(std::size_t count);
    std::size_t count();
};

ResolvedSettings default_settings();

// An engine on the fake desktop, a fake audio seam and a clock the test moves.
struct EngineRig {
    explicit EngineRig(ResolvedSettings resolved = default_settings(), std::string device = "");

    void advance(double seconds) { now = now.load() + seconds; }

    std::atomic<double> now{0.0};  // exact sums at the 0.35 s boundary
    FakeDesktop desktop;
    FakeAudioSystem audio;
    LiveSettings settings;
    std::shared_ptr<HandOvers> hand_overs = std::make_shared<HandOvers>();
    std::unique_ptr<Engine> engine;  // built last, from everything above
};

}  // namespace mirla::test
