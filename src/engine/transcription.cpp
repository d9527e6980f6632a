/*
 * Takes a finished recording through to inserted text. _send turns the samples into a WAV and
 * hands it to _send_wav, which first takes the answer of a stream, if there was one, and otherwise
 * posts the whole file through _post_transcribe. The outcome is either text for the log, the
 * history and the target application, or a message told through on_error, with the recording kept
 * when a resend can help. resend_last feeds that kept recording into _send_wav again. Workers
 * share last_failed and last_text under results_mutex, and RunningRequest keeps the engine state
 * in step with their number.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>
#include <thread>

#include "account/account.h"
#include "core/log.h"
#include "engine/audio_gain.h"
#include "engine/engine.h"
#include "engine/history_store.h"
#include "engine/live_stream.h"
#include "engine/log_quote.h"
#include "engine/output_choice.h"
#include "engine/recording_duration.h"
#include "engine/stream_verdict.h"
#include "engine/transcription_answer.h"
#include "engine/transcription_failure.h"
#include "engine/wav.h"
#include "platform/platform_name.h"
#include "shared/http_client.h"

namespace mirla {
namespace {

// Holds for whole-file requests; the stream is sent with its own stream_timeout.
constexpr auto TRANSCRIBE_TIMEOUT = std::chrono::seconds(120);

// Told when no one is signed in; the recording is kept, so it can be resent after signing in.
const std::string M1 = "Niet ingelogd. Open het menu en kies 'Inloggen', probeer daarna opnieuw.";
// Told when the final result is a 401; here too the recording is kept.
const std::string M2 = "Sessie verlopen. Log opnieuw in via het menu en verstuur de opname opnieuw.";

// A plain form field: it has neither the file name nor the content type that the WAV part carries.
MultipartPart text_part(std::string name, std::string value) {
    return MultipartPart{std::move(name), std::move(value), std::nullopt, std::nullopt};
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// `remaining` is the count the caller wants a state for, not the current one. Recording wins over
// processing, so a worker that starts or ends during a new recording does not hide it.
EngineState Engine::_state_with(int remaining) const {
    if (recording) return EngineState::recording;
    return remaining > 0 ? EngineState::processing : EngineState::idle;
}

// Counts one transcription worker from its start to its end, however it ends. Leaving is the worker's
// last touch of the engine: the state is stored for the count that remains and the count is lowered in
// one compare-and-swap, retried (state included) when another worker came or went in between.
class Engine::RunningRequest {
  public:
    // The count goes up before the state is stored. A worker leaving at that moment then fails its
    // swap and stores the state anew; the other order could leave idle behind while this worker
    // runs.
    explicit RunningRequest(Engine& engine) : engine_(engine) {
        ++engine_.requests_running;
        engine_.state_ = engine_._state_with(1);
    }
    ~RunningRequest() {
        // A failed swap loads the current count into `running`, so the next round stores the state
        // for that count. With two workers the first to leave stores processing for the remaining
        // 1, the second idle for 0.
        int running = engine_.requests_running.load();
        do {
            engine_.state_ = engine_._state_with(running - 1);
        } while (!engine_.requests_running.compare_exchange_weak(running, running - 1));
    }
    // A copy would lower the count a second time for one raise.
    RunningRequest(const RunningRequest&) = delete;
    RunningRequest& operator=(const RunningRequest&) = delete;

  private:
    Engine& engine_;
};

// Brings state_ up to date when no request follows, as after a failed conversion or a thread that
// did not start.
void Engine::_settle_state() {
    // Entering and leaving as a worker does: a request that ends at the same moment cannot then leave a
    // state that the other side has already overwritten.
    RunningRequest settle(*this);
}

void Engine::_send(std::vector<std::int16_t> audio, std::string target_app,
                   std::shared_ptr<LiveStream> streamed) {
    // Measured first, because the samples are moved away in the conversion.
    const double dur = recording_duration(audio.size());
    std::string wavb;
    try {
        wavb = to_wav(apply_gain(std::move(audio)));
    } catch (const std::exception& e) {
        // Only memory can run out here; the recording cannot be kept for a resend then either.
        log_line(std::string("[!] opname niet verwerkt: ") + e.what());
        // The worker is counted from _send_wav on, so this early way out has to settle the state
        // itself.
        _settle_state();
        return;
    }
    _send_wav(std::move(wavb), std::move(target_app), dur, std::move(streamed));
}

// Posts the whole WAV, as a first attempt or, with `refused_bearer`, as the second one after that
// token met a 401. None can come back just from that second form, which is why _send_wav may
// dereference its own call. `wavb` is empty while the request runs and must not be read until the
// return.
std::optional<AuthorisedResult> Engine::_post_transcribe(std::string& wavb, const std::string& target_app,
                                                         double duration,
                                                         const std::optional<std::string>& refused_bearer) {
    const ResolvedSettings& s = settings_.fixed();
    HttpRequest request;
    request.method = "POST";
    request.url = s.SERVER_URL;
    request.timeout = TRANSCRIBE_TIMEOUT;
    request.multipart = {
        text_part("language", settings_.language()),
        text_part("polish", s.OUTPUT == "raw" ? "false" : "true"),
        text_part("engine", s.ENGINE),
        text_part("app", target_app),
        text_part("platform", platform_name()),
        text_part("duration", duration_text(duration)),
    };
    // The WAV travels in the request and comes back to the caller however the request ends, for a resend.
    request.multipart.push_back(MultipartPart{"file", std::move(wavb), "audio.wav", "audio/wav"});
    // Declared after `request`, so it is destroyed first and moves the bytes back while the part
    // still exists. It refers into request.multipart: no part may be added after this.
    const struct Lend {
        std::string& owner;
        std::string& lent;
        ~Lend() { owner = std::move(lent); }
    } lend{wavb, request.multipart.back().data};
    if (s.LEGACY_DIRECT) {
        request.headers = {bearer_header(s.API_KEY)};
        return AuthorisedResult{false, http_send(request)};
    }
    Account* const user = account_.load();
    // No account object: reported as signed out with an empty result, so that the caller asks for
    // a login.
    if (!user) return AuthorisedResult{true, {}};
    if (!refused_bearer) return user->send_authorised(request);
    std::optional<HttpResult> second = user->send_after_refusal(request, *refused_bearer);
    if (!second) return std::nullopt;
    return AuthorisedResult{false, std::move(*second)};
}

// Waits for the stream to settle and decides whether its result stands. None tells the caller to
// post the whole file itself.
std::optional<AuthorisedResult> Engine::_take_stream(LiveStream& streamed, std::string& wavb,
                                                     const std::string& target_app, double dur) {
    const LiveStream::Outcome outcome = streamed.wait();
    // A stream that was not sent, for instance for want of a token, says nothing about the
    // service, so no verdict is drawn from it.
    if (!outcome.sent) return std::nullopt;
    const std::string address = service_address(settings_.fixed().BASE_URL);
    const HttpResult& result = outcome.http;
    const std::string why =
        result.response ? "HTTP " + std::to_string(result.response->status) : result.error;
    switch (stream_verdict(result)) {
        case StreamVerdict::take:
            return AuthorisedResult{false, result};
        case StreamVerdict::unsupported:
            // From here on _new_live_stream gives no stream, so later recordings go out as whole
            // files at once.
            stream_unsupported = true;
            log_line("[!] " + address + " kent geen transcriptie-stream (" + why +
                     "); voortaan de hele opname via /transcribe");
            return std::nullopt;
        case StreamVerdict::refused_credentials:
            // The stream was the first attempt of the refresh-and-retry rule; the whole file is its second.
            if (settings_.fixed().LEGACY_DIRECT) return std::nullopt;
            log_line("[!] transcriptie-stream geweigerd (" + why + "); hele opname na verversen");
            if (std::optional<AuthorisedResult> second =
                    _post_transcribe(wavb, target_app, dur, outcome.bearer))
                return second;
            // Without a second result the 401 itself is the answer: _send_wav reports the expired
            // session and does not post again.
            return AuthorisedResult{false, result};
        default:
            log_line("[!] transcriptie-stream naar " + address + " mislukt (" + why +
                     "); hele opname via /transcribe");
            return std::nullopt;
    }
}

// Runs one request from the login check to the insertion. `streamed` is empty for a resend, which
// then posts the whole file.
void Engine::_send_wav(std::string wavb, std::string target_app, double dur,
                       std::shared_ptr<LiveStream> streamed) {
    // Stands outside the try, so the worker still counts as running while the catch block reports
    // a failure.
    const RunningRequest running(*this);
    try {
        Account* const user = account_.load();
        if (!settings_.fixed().LEGACY_DIRECT && !(user && user->is_logged_in()))
            return _fail(M1, wavb, target_app, dur);
        std::optional<AuthorisedResult> taken;
        if (streamed) taken = _take_stream(*streamed, wavb, target_app, dur);
        const AuthorisedResult sent = taken ? std::move(*taken) : *_post_transcribe(wavb, target_app, dur);
        // Signed out between the check above and the request (a sign-out from the menu): nothing was sent.
        if (sent.signed_out) return _fail(M1, wavb, target_app, dur);
        const HttpResult& result = sent.http;
        if (!result.response) {
            const std::string& url = settings_.fixed().SERVER_URL;
            log_line("[!] transcriptie naar " + service_address(url) +
                     " kreeg geen antwoord: " + result.error);
            return _fail(unreachable_message(no_answer_reason(url, result.timed_out)), wavb, target_app, dur);
        }
        const long status = result.response->status;
        // Handled before the range below, because failure_of_status is not meant for a 401.
        if (status == 401) return _fail(M2, wavb, target_app, dur);
        if (status >= 400 && status <= 599) {
            const TranscriptionFailure failure = failure_of_status(status, result.response->body);
            if (failure.resendable) return _fail(failure.message, wavb, target_app, dur);
            // The same recording would be refused again, so none is kept, and one kept from an
            // earlier failure is dropped too.
            return _tell_failure(failure.message, std::nullopt);
        }
        const Answer answer = read_answer(*result.response);
        if (!answer.error.empty()) return _fail(unreachable_message(answer.error), wavb, target_app, dur);

        const ResolvedSettings& s = settings_.fixed();
        const std::string chosen = choose_output(s.OUTPUT, answer.text, answer.raw, s.BOTH_SEP);
        {
            // An answer without text also clears the kept recording, but leaves the previous
            // last_text in place. The lock ends with this block, before the history and the
            // insertion.
            std::lock_guard guard(results_mutex);
            last_failed.reset();
            if (!chosen.empty()) last_text = chosen;
        }
        if (chosen.empty()) {
            log_line("[--] geen tekst herkend");
        } else {
            // The service may have chosen another recogniser than the one asked for.
            log_line(recognised_line(answer.engine.empty() ? s.ENGINE : answer.engine, s.OUTPUT, chosen));
            _append_history(chosen, target_app);
            // Keeps two workers that finish together from inserting their texts at the same time.
            std::lock_guard guard(type_lock);
            _insert(chosen, target_app);
        }
    } catch (const std::exception& e) {
        // An exception out of the request has already passed Lend's destructor, so `wavb` holds
        // the recording again and can be kept.
        _fail(unreachable_message(e.what()), wavb, target_app, dur);
    }
}

void Engine::_fail(const std::string& msg, const std::string& wavb, const std::string& target_app,
                   double dur) {
    _tell_failure(msg, FailedRecording{std::vector<std::uint8_t>(wavb.begin(), wavb.end()), target_app, dur});
}

// Replaces the kept recording, also by none, before the callback runs, so a resend started from
// the notice finds the right one. The callback is copied under the lock and called after it, so it
// may take results_mutex itself.
void Engine::_tell_failure(const std::string& msg, std::optional<FailedRecording> kept) {
    log_line("[!!] " + msg);
    TextCallback tell;
    {
        std::lock_guard guard(results_mutex);
        last_failed = std::move(kept);
        tell = on_error;
    }
    if (tell) tell(msg);
}

// Works on a copy: the kept recording stays until the outcome of this attempt replaces or clears
// it, and a thread that fails to start loses nothing.
void Engine::resend_last() {
    std::optional<FailedRecording> failed = last_failed_copy();
    if (!failed) return;
    // Shows processing at once; the worker's own RunningRequest takes over when the thread gets
    // going.
    state_ = _state_with(1);
    try {
        std::thread([this, wavb = as_text(failed->wav), app = failed->target_app,
                     dur = failed->duration]() mutable {
            _send_wav(std::move(wavb), std::move(app), dur);
        }).detach();
    } catch (const std::system_error& e) {
        log_line(std::string("[!] opname niet opnieuw verstuurd: ") + e.what());
        _settle_state();
    }
}

}  // namespace mirla
