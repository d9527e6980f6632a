#include <sodium.h>

#include "service/http/http_helpers.h"
#include "service/http/route_context.h"

namespace mirla::service {
namespace {

bool is_static_key(const std::string& offered, const std::string& key) {
    return !key.empty() && offered.size() == key.size() && sodium_memcmp(offered.data(), key.data(), key.size()) == 0;
}

// A text part of the upload; the client's own parts are short, so anything longer is cut off.
std::string text_part(const httplib::Request& req, const char* name) {
    if (!req.has_file(name)) return {};
    std::string value = req.get_file_value(name).content;
    if (value.size() > 256) value.resize(256);
    return value;
}

}  // namespace

void add_transcribe_route(httplib::Server& server, RouteContext& context) {
    server.Post("/transcribe", [&](const httplib::Request& req, httplib::Response& res) {
        TranscriptionRequest request;
        const std::string offered = bearer_token(req);
        if (!is_static_key(offered, context.api_key)) {
            const auto user = bearer_user(context.accounts, req, res);
            if (!user) return;
            request.words = context.storage.words(user->id);
        }
        if (!req.is_multipart_form_data() || !req.has_file("file"))
            return answer_detail(res, 400, "Geen opname ontvangen: het verzoek mist het bestand \"file\".");
        const auto file = req.get_file_value("file");
        if (file.content.size() > MAX_AUDIO_BYTES)
            return answer_detail(res, 413, "De opname is groter dan 16 MiB.");
        request.wav = file.content;
        request.language = text_part(req, "language");
        request.engine = text_part(req, "engine");
        request.polish = text_part(req, "polish");
        request.duration = text_part(req, "duration");

        const TranscriptionOutcome outcome = context.transcriber.transcribe(request);
        note_engine(outcome.engine.empty() ? request.engine : outcome.engine);
        if (outcome.status == 200)
            return answer_json(res, 200, Json{{"raw_text", outcome.raw_text}, {"text", outcome.text}});
        answer_detail(res, outcome.status, outcome.detail.empty() ? "Transcriptie mislukt." : outcome.detail);
    });
}

}  // namespace mirla::service
