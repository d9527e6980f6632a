#include <system_error>
#include <thread>

#include "account/account.h"
#include "core/log.h"
#include "engine/engine.h"
#include "engine/live_stream.h"
#include "platform/platform_name.h"

namespace mirla {

std::shared_ptr<LiveStream> Engine::_new_live_stream() {
    const ResolvedSettings& s = settings_.fixed();
    // A transcription address of its own is another service's: it is sent whole files only.
    if (!s.STREAM_TRANSCRIPTION || stream_unsupported || s.SERVER_URL != s.BASE_URL + "/transcribe")
        return nullptr;
    return std::make_shared<LiveStream>();
}

void Engine::_start_streaming(std::shared_ptr<LiveStream> streamed) {
    const ResolvedSettings& s = settings_.fixed();
    // The fields /transcribe would send, as they stand at the press; `app` follows at the first block.
    Json head = {{"language", settings_.language()},
                 {"polish", s.OUTPUT == "raw" ? "false" : "true"},
                 {"engine", s.ENGINE},
                 {"app", ""},
                 {"platform", platform_name()}};
    ++streams_running;
    try {
        std::thread([this, streamed, head = std::move(head)] { _stream(streamed, head); }).detach();
    } catch (const std::system_error& e) {
        --streams_running;
        log_line(std::string("[!] transcriptie-stream niet gestart: ") + e.what());
        streamed->settle({});
    }
}

void Engine::_stream(const std::shared_ptr<LiveStream>& streamed, const Json& head) {
    // Leaving is this thread's last touch of the engine.
    const struct Leaving {
        std::atomic<int>& count;
        ~Leaving() { --count; }
    } leaving{streams_running};
    LiveStream::Outcome outcome;
    try {
        const ResolvedSettings& s = settings_.fixed();
        Account* const user = account_.load();
        if (streamed->body().wait_for_data()) {
            outcome.bearer = s.LEGACY_DIRECT ? s.API_KEY : user ? user->_tokens().access : std::string();
        }
        if (!outcome.bearer.empty()) {
            Json fields = head;
            // The foreground application at the first block: the header goes out before the release,
            // whose application is still the one the text is inserted into.
            fields["app"] = desktop_.active_process_name();
            HttpRequest request;
            request.method = "POST";
            request.url = s.BASE_URL + "/transcribe/stream";
            request.headers = {bearer_header(outcome.bearer), {"Content-Type", "application/x-mirla-pcm"}};
            request.timeout = stream_timeout;
            const std::string lead =
                fields.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace) + "\n";
            outcome.sent = true;
            outcome.http = http_send_streamed(request, lead, streamed->body());
        } else {
            streamed->body().close();
        }
    } catch (const std::exception& e) {
        streamed->body().close();
        outcome.http = HttpResult{std::nullopt, e.what()};
    }
    streamed->settle(std::move(outcome));
}

}  // namespace mirla
