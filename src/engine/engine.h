#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/audio_system.h"
#include "engine/background_close.h"
#include "engine/hotkey.h"
#include "engine/inserted_text.h"
#include "engine/wall_clock.h"
#include "platform/desktop.h"
#include "settings/live_settings.h"
#include "shared/http_client.h"

namespace mirla {

class Account;
class LiveStream;
struct AuthorisedResult;

enum class EngineState : std::uint8_t { idle, recording, processing };
// "idle", "recording" or "processing".
const char* state_text(EngineState state);

// The last recording whose transcription failed, kept for a resend.
struct FailedRecording {
    std::vector<std::uint8_t> wav;
    std::string target_app;
    double duration = 0.0;
};

// The push-to-talk engine: watches the global keyboard and mouse, records the microphone while every
// modifier family of the hotkey is held, and hands a finished recording to a worker thread. One per
// process; it lives until the process ends. Its state is its own: the pill, the menus and the components
// read it through the accessors below, each of which is safe from any thread.
class Engine {
  public:
    static constexpr double MIN_HOLD_S = 0.35;
    // The root-mean-square value of a block that counts as full level.
    static constexpr double LEVEL_SCALE = 3000.0;

    // How long a streamed transcription may go without data moving before the whole file is sent.
    static constexpr std::chrono::seconds STREAM_TIMEOUT{30};

    // What a worker thread does with a finished recording, and its stream when one was sent while it was
    // spoken. The product's is `_send`; a test may give its own to observe hand-overs.
    using HandOver = std::function<void(std::vector<std::int16_t> samples, std::string target_app,
                                        std::shared_ptr<LiveStream> streamed)>;
    using TextCallback = std::function<void(const std::string& text)>;
    using InsertedCallback = std::function<void(const InsertedText& inserted)>;

    // Sets the fields in order, computes `req` from the live HOTKEY, then starts the keyboard listener
    // and after it the mouse listener. `hand_over` empty means `_send`.
    Engine(LiveSettings& settings, Desktop& desktop, AudioSystem& audio, WallClock clock = wall_clock_seconds,
           HandOver hand_over = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Keyboard-hook thread: every key event of the desktop.
    void on_press(KeyId key);
    void on_release(KeyId key);
    // Mouse-hook thread: every mouse-button press and release.
    void _on_click(int x, int y, MouseButton button, bool pressed);

    // The wall clock the engine was given, in seconds since the epoch.
    double now() const { return clock_(); }
    bool is_snoozed() const;
    void snooze(double seconds);
    void unsnooze();

    // Inserts a dictated text at the caret, with the automatic space; `type_lock` held by the caller.
    // `target_app` names the application in a notice that the text did not arrive.
    void _insert(const std::string& text, const std::string& target_app = {});
    // Any thread: the application took the keys of `inserted` but its field does not show the text.
    // The text stays on the clipboard, whatever restore_clipboard says, and the user is told once.
    void text_not_arrived(const InsertedText& inserted);
    // Inserts `text` again on a worker thread after a short delay, without the automatic space and
    // without touching the bookkeeping of dictations. With `focus_back`, that window is given the focus
    // first and the text inserted only once it has it; when it does not get it, the text is left on the
    // clipboard and the user told. Returns at once.
    void repaste(const std::string& text, std::optional<WindowRef> focus_back = std::nullopt);

    // Worker thread: the transcription of one finished recording; `streamed`, when given, is the stream
    // that carried it while it was spoken, whose answer is taken first.
    void _send(std::vector<std::int16_t> audio, std::string target_app,
               std::shared_ptr<LiveStream> streamed = nullptr);
    // Worker thread: takes the stream's answer or, when the stream failed or there is none, posts the WAV
    // bytes; then inserts the chosen text or fails with one of the three messages; `state` is idle
    // afterwards.
    void _send_wav(std::string wavb, std::string target_app, double dur,
                   std::shared_ptr<LiveStream> streamed = nullptr);
    // The transcription request, refreshed and repeated once on 401 outside legacy direct mode; a
    // transport failure comes back as the result's error, a user signed out by then as `signed_out`.
    // With `refused_bearer`, the token a stream of the same recording met 401 with, the request is the
    // rule's second attempt: none when no new token came. `wavb` is lent to the request, not copied, and
    // holds the same bytes again on return.
    std::optional<AuthorisedResult> _post_transcribe(std::string& wavb, const std::string& target_app,
                                                     double duration,
                                                     const std::optional<std::string>& refused_bearer = {});
    // The answer of the stream that carried this recording, when it is to be taken as /transcribe's would
    // be; none when the whole file is to go through /transcribe instead (the reason is logged).
    std::optional<AuthorisedResult> _take_stream(LiveStream& streamed, std::string& wavb,
                                                 const std::string& target_app, double dur);
    // Logs and reports `msg` and keeps the recording for a resend.
    void _fail(const std::string& msg, const std::string& wavb, const std::string& target_app, double dur);
    // Logs and reports `msg` and keeps `kept` as the recording for a resend; none leaves nothing to resend,
    // for a refusal that the same recording would meet again.
    void _tell_failure(const std::string& msg, std::optional<FailedRecording> kept);
    // UI thread: sends the failed recording again on a worker thread; nothing without one.
    void resend_last();

    // The desktop it inserts into, for the clipboard writer `set_clipboard`.
    Desktop& desktop() { return desktop_; }

    // Copies for readers on other threads.
    std::string last_text_copy();
    std::optional<FailedRecording> last_failed_copy();
    void set_on_mic_error(TextCallback callback);
    void set_on_error(TextCallback callback);
    // Told, on the inserting worker's thread, of every dictation whose keys were delivered, so that
    // another thread can check that it arrived; it must return at once.
    void set_on_inserted(InsertedCallback callback);
    // The read-back hand-over, taken in one step: the waiting text, none left behind.
    std::optional<std::string> take_teruglees_tekst();
    // The audio seam the engine records through; the microphone menu and test use the same one, under
    // the audio lock.
    AudioSystem& audio() { return audio_; }

    // What the pill draws: the state and the level of the last audio block, 0 to 1.
    EngineState state() const { return state_.load(); }
    double level() const { return level_.load(); }
    // Set once a stream has been opened, cleared after it has been closed; the microphone test reads the
    // flag itself while it records.
    const std::atomic<bool>& stream_open() const { return stream_open_; }
    // The modifier families the hotkey needs; a new HOTKEY takes effect at the next key event.
    void set_req(ModSet required) { req_ = required; }
    // The signed-in user's side of the service, set once before the first dictation; none counts as
    // signed out outside legacy direct mode.
    Account* account() const { return account_.load(); }
    void set_account(Account* account) { account_ = account; }

  private:
    // Lets the tests set up and observe what no accessor offers (tests/engine/engine_test_access.h).
    friend struct EngineTestAccess;
    // Counts one transcription worker from its start to its end (transcription.cpp).
    class RunningRequest;

    LiveSettings& settings_;
    Desktop& desktop_;
    AudioSystem& audio_;
    const WallClock clock_;
    const HandOver hand_over_;

    std::atomic<EngineState> state_{EngineState::idle};
    std::atomic<double> level_{0.0};
    // Set only after `frames` has been emptied, cleared before the stream is closed.
    std::atomic<bool> recording{false};
    std::vector<std::vector<std::int16_t>> frames;  // guarded by `lock`
    // The running recording's stream to the service, fed beside `frames`; guarded by `lock`.
    std::shared_ptr<LiveStream> live;
    std::mutex lock;
    // Serialises every insertion into another application and every use of `controller`.
    std::mutex type_lock;
    double t_start = 0.0;                   // keyboard-hook thread only
    std::unique_ptr<CaptureStream> stream;  // keyboard-hook thread only; others read `stream_open`
    std::unique_ptr<KeystrokeSynthesiser> controller;
    double _last_insert = 0.0;   // `type_lock`
    bool _has_inserted = false;  // `type_lock`
    // Just before the keys of the last insertion went out.
    std::chrono::steady_clock::time_point _keys_at;  // `type_lock`
    std::atomic<bool> _moved{false};
    std::string last_text;                       // `results_mutex`
    std::optional<std::string> teruglees_tekst;  // `teruglees_mutex`
    std::mutex teruglees_mutex;
    std::atomic<double> snoozed_until{0.0};
    TextCallback on_mic_error;                   // `results_mutex`; called outside it
    TextCallback on_error;                       // `results_mutex`; called outside it
    InsertedCallback on_inserted;                // `results_mutex`; called outside it
    std::optional<FailedRecording> last_failed;  // `results_mutex`
    std::mutex results_mutex;
    ModSet mods;  // keyboard-hook thread only
    std::atomic<ModSet> req_;
    std::atomic<bool> stream_open_{false};
    // Closes the streams that releases leave behind; declared after everything the audio callback
    // touches, so that it is done with them before they go.
    BackgroundClose background_close;
    std::unique_ptr<InputListener> listener;
    std::unique_ptr<InputListener> mouse_listener;
    std::atomic<Account*> account_{nullptr};
    // Transcription workers between the start and the end of `_send_wav`. While any runs, the state
    // they leave behind is "processing" (or "recording" while the hotkey is held), never "idle".
    std::atomic<int> requests_running{0};
    // Stream threads between their start and their last touch of the engine.
    std::atomic<int> streams_running{0};
    // A service answered 404 or 405 to the stream: the rest of this run sends whole files only.
    std::atomic<bool> stream_unsupported{false};
    std::chrono::milliseconds stream_timeout{STREAM_TIMEOUT};  // changed by tests only, before a press

    void _update();
    // Empty on success, else the error that kept the stream from opening or starting.
    std::string _open_stream();
    void _close_stream();
    // At release: the stream is closed in the background; the stream-open flag clears once it is.
    void _close_stream_later();
    void _audio_cb(std::span<const std::int16_t> block);
    // At a press: a stream for the new recording when this run streams, else none (streaming.cpp).
    std::shared_ptr<LiveStream> _new_live_stream();
    // Starts the thread that sends `streamed` once its first block is there; keyboard-hook thread.
    void _start_streaming(std::shared_ptr<LiveStream> streamed);
    // The stream thread: sends `streamed` to the service and settles it with the outcome.
    void _stream(const std::shared_ptr<LiveStream>& streamed, const Json& head);
    void _finish();
    // The state once the hotkey is up and nothing new was handed over: "processing" while a request
    // runs, else "idle" (or "recording" while recording). Safe against workers ending at the same time.
    void _settle_state();
    // Pastes or types `text` as INSERT_MODE says, falling back to typing when the clipboard is
    // unavailable; `type_lock` held. True when the keys were delivered; a refusal is told to the user.
    bool _put_text(const std::string& text);
    // Logs `message` as told to the user and hands it to the error callback.
    void _tell(const std::string& message);
    // The state once `remaining` requests still run: "recording" while the hotkey is held, else
    // "processing" while any request runs, else "idle".
    EngineState _state_with(int remaining) const;
};

}  // namespace mirla
