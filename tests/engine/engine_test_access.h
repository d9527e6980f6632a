#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

#include "engine/engine.h"

namespace mirla {

// What tests set up in an engine and observe of it beyond the accessors the product uses. Each call takes
// the guard its field needs, as the engine itself does.
struct EngineTestAccess {
    // Stands in for a recording or a request, for what the pill draws and for a worker that hands over.
    static void set_state(Engine& engine, EngineState state) { engine.state_ = state; }
    static void set_level(Engine& engine, double level) { engine.level_ = level; }

    static bool recording(const Engine& engine) { return engine.recording.load(); }
    static int requests_running(const Engine& engine) { return engine.requests_running.load(); }
    static int streams_running(const Engine& engine) { return engine.streams_running.load(); }
    // Set before the press whose stream it bounds.
    static void set_stream_timeout(Engine& engine, std::chrono::milliseconds timeout) {
        engine.stream_timeout = timeout;
    }
    static bool moved(const Engine& engine) { return engine._moved.load(); }
    static double snoozed_until(const Engine& engine) { return engine.snoozed_until.load(); }
    static ModSet req(const Engine& engine) { return engine.req_.load(); }
    static const InputListener* listener(const Engine& engine) { return engine.listener.get(); }
    // The blocks of the recording so far.
    static std::size_t frame_count(Engine& engine) {
        std::lock_guard guard(engine.lock);
        return engine.frames.size();
    }
    // Returns once the stream a release left behind is closed.
    static void wait_for_close(Engine& engine) { engine.background_close.wait(); }

    // Held around `_insert`, as a transcription worker holds it; taking it waits for a repaste to end.
    static std::mutex& type_lock(Engine& engine) { return engine.type_lock; }

    static void set_last_text(Engine& engine, std::string text) {
        std::lock_guard guard(engine.results_mutex);
        engine.last_text = std::move(text);
    }
    static void set_last_failed(Engine& engine, FailedRecording failed) {
        std::lock_guard guard(engine.results_mutex);
        engine.last_failed = std::move(failed);
    }
    static Engine::TextCallback on_error(Engine& engine) {
        std::lock_guard guard(engine.results_mutex);
        return engine.on_error;
    }
    static Engine::TextCallback on_mic_error(Engine& engine) {
        std::lock_guard guard(engine.results_mutex);
        return engine.on_mic_error;
    }

    // The read-back hand-over as an insertion leaves it.
    static void set_teruglees_tekst(Engine& engine, std::string text) {
        std::lock_guard guard(engine.teruglees_mutex);
        engine.teruglees_tekst = std::move(text);
    }
    static bool teruglees_tekst_waiting(Engine& engine) {
        std::lock_guard guard(engine.teruglees_mutex);
        return engine.teruglees_tekst.has_value();
    }
};

}  // namespace mirla
