/*
 * Records the microphone while the hotkey's modifiers are held and passes the result to a detached
 * worker thread. Key events maintain the set of held modifier families; each change is compared
 * with the required set, which starts or finishes a recording. `lock` guards the audio blocks and
 * live stream shared with other threads, while `results_mutex` guards the last results and the
 * callbacks.
 */
#include "engine/engine.h"

#include <thread>

#include "core/log.h"
#include "engine/live_stream.h"

namespace mirla {

const char* state_text(EngineState state) {
    switch (state) {
        case EngineState::recording:
            return "recording";
        case EngineState::processing:
            return "processing";
        default:
            return "idle";
    }
}

Engine::Engine(LiveSettings& settings, Desktop& desktop, AudioSystem& audio, WallClock clock,
               HandOver hand_over)
    : settings_(settings),
      desktop_(desktop),
      audio_(audio),
      clock_(std::move(clock)),
      hand_over_(hand_over ? std::move(hand_over)
                           : HandOver([this](std::vector<std::int16_t> samples, std::string target_app,
                                             std::shared_ptr<LiveStream> streamed) {
                                 _send(std::move(samples), std::move(target_app), std::move(streamed));
                             })),
      controller(desktop.make_synthesiser()),
      req_(required_mods(settings.hotkey())) {
    // Started last, because a key event may call back into the engine as soon as the listener
    // exists, and by then every field must be set.
    listener = desktop_.start_keyboard_listener([this](KeyId key, bool pressed) {
        if (pressed)
            on_press(key);
        else
            on_release(key);
    });
    mouse_listener = desktop_.start_mouse_listener(
        [this](int x, int y, MouseButton button, bool pressed) { _on_click(x, y, button, pressed); });
}

Engine::~Engine() {
    std::shared_ptr<LiveStream> streaming;
    {
        // The stream is taken out under `lock` but abandoned after its release, so abandon() never
        // runs with `lock` held.
        std::lock_guard guard(lock);
        streaming = std::move(live);
    }
    if (streaming) streaming->abandon();
    // A stream thread reads the engine's settings and account until its last step.
    while (streams_running.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Auto-repeat of a held modifier ends at the `mods` test, so `_update` runs only when the set of
// held families changes.
void Engine::on_press(KeyId key) {
    if (is_move_key(key)) _moved = true;
    const std::optional<Mod> family = mod_name(key);
    if (!family || mods.has(*family)) return;
    mods.add(*family);
    _update();
}

void Engine::on_release(KeyId key) {
    const std::optional<Mod> family = mod_name(key);
    if (!family || !mods.has(*family)) return;
    mods.remove(*family);
    _update();
}

void Engine::_on_click(int, int, MouseButton, bool pressed) {
    if (pressed) _moved = true;
}

bool Engine::is_snoozed() const { return clock_() < snoozed_until.load(); }

// Stores an end time, so a snooze expires by itself: 3600 seconds begun at clock 1000 last until
// 4600.
void Engine::snooze(double seconds) { snoozed_until = clock_() + seconds; }

void Engine::unsnooze() { snoozed_until = 0.0; }

// Compares what the keys ask for with what is running, so a call that finds both in agreement does
// nothing. A failed opening leaves `recording` false, and the next modifier change that still
// covers the hotkey tries again.
void Engine::_update() {
    const bool wanted = mods.covers(req_.load());
    if (is_snoozed()) {
        // A snooze begun while the hotkey was held (the menu can be opened then) must not leave the
        // microphone open for the hour: letting go still ends that recording, while nothing new starts.
        if (!wanted && recording) _finish();
        return;
    }
    if (wanted && !recording) {
        const std::string error = _open_stream();
        if (!error.empty()) {
            log_line("[!!] kon microfoon niet openen: " + error);
            TextCallback tell;
            {
                // Copied under the mutex and called outside it, so a callback that sets a new
                // callback does not deadlock.
                std::lock_guard guard(results_mutex);
                tell = on_mic_error;
            }
            if (tell) tell(error);
            return;
        }
        std::shared_ptr<LiveStream> streaming = _new_live_stream();
        {
            // Must happen before `recording` becomes true, or blocks left from an earlier
            // recording could end up in the new one.
            std::lock_guard guard(lock);
            frames.clear();
            live = streaming;
        }
        level_ = 0.0;
        t_start = clock_();
        recording = true;
        state_ = EngineState::recording;
        if (streaming) _start_streaming(std::move(streaming));
    } else if (!wanted && recording) {
        _finish();
    }
}

void Engine::_finish() {
    recording = false;
    _close_stream_later();
    const double held = clock_() - t_start;
    std::vector<std::vector<std::int16_t>> blocks;
    std::shared_ptr<LiveStream> streaming;
    {
        std::lock_guard guard(lock);
        blocks.swap(frames);
        streaming = std::move(live);
    }
    // A press of 0.2 s is dropped as accidental, one of exactly 0.35 s is kept; a longer one
    // without any audio block is dropped too.
    if (held < MIN_HOLD_S || blocks.empty()) {
        if (streaming) streaming->abandon();
        _settle_state();
        return;
    }
    state_ = EngineState::processing;
    // Read at release rather than in the worker, so a later switch of window does not change the
    // target.
    std::string target_app = desktop_.active_process_name();
    std::size_t total = 0;
    for (const auto& b : blocks) total += b.size();
    std::vector<std::int16_t> samples;
    samples.reserve(total);
    for (const auto& b : blocks) samples.insert(samples.end(), b.begin(), b.end());
    // Has to come before the thread is made, since `samples` is moved into it.
    if (streaming) streaming->finish(samples);
    try {
        std::thread([hand_over = hand_over_, samples = std::move(samples), target_app = std::move(target_app),
                     streaming = std::move(streaming)]() mutable {
            hand_over(std::move(samples), std::move(target_app), std::move(streaming));
        }).detach();
    } catch (const std::system_error& e) {
        log_line(std::string("[!] opname niet verwerkt: ") + e.what());
        // No worker started that could end the "processing" state set above, so it is settled
        // here.
        _settle_state();
    }
}

std::string Engine::last_text_copy() {
    std::lock_guard guard(results_mutex);
    return last_text;
}

std::optional<FailedRecording> Engine::last_failed_copy() {
    std::lock_guard guard(results_mutex);
    return last_failed;
}

void Engine::set_on_mic_error(TextCallback callback) {
    std::lock_guard guard(results_mutex);
    on_mic_error = std::move(callback);
}

void Engine::set_on_error(TextCallback callback) {
    std::lock_guard guard(results_mutex);
    on_error = std::move(callback);
}

void Engine::set_on_inserted(InsertedCallback callback) {
    std::lock_guard guard(results_mutex);
    on_inserted = std::move(callback);
}

// A second call before a new text is stored gives none, so two callers cannot both receive the
// same text.
std::optional<std::string> Engine::take_teruglees_tekst() {
    std::lock_guard guard(teruglees_mutex);
    return std::exchange(teruglees_tekst, std::nullopt);
}

}  // namespace mirla
