#include "service/http/http_helpers.h"
#include "service/http/route_context.h"
#include "service/http/transcription_answer.h"

namespace mirla::service {
namespace {

// A text part of the upload.
std::string text_part(const httplib::Request& req, const char* name) {
    return req.has_file(name) ? text_field(req.get_file_value(name).content) : std::string();
}

// One upload, transcribed with the word list of whoever the route let in.
void transcribe(RouteContext& context, std::vector<WordEntry> words, const httplib::Request& req,
                httplib::Response& res) {
    TranscriptionRequest request;
    request.words = std::move(words);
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

    answer_transcription(context.transcriber.transcribe(request), request.engine, res);
}

void transcribe_for_user(RouteContext& context, const User& user, const httplib::Request& req,
                         httplib::Response& res) {
    transcribe(context, context.storage.words(user.id), req, res);
}

// Public, unlike the upload: the client asks before its first sign-in, and the answer tells no more than
// which languages can be dictated; neither the upstream's address nor its key.
void served_languages(RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    const ServedLanguages served = context.transcriber.served_languages(req.get_param_value("engine"));
    if (!served.detail.empty()) return answer_detail(res, 400, served.detail);
    answer_json(res, 200, Json{{"every_language", served.every_language}, {"languages", served.languages}});
}

}  // namespace

void add_transcribe_route(Router& server, RouteContext& context) {
    // The legacy direct mode's static key stands in for a signed-in user, one without a word list.
    server.Post(
        "/transcribe",
        [&context, for_user = with_bearer_user(context, transcribe_for_user)](const httplib::Request& req,
                                                                              httplib::Response& res) {
            if (is_static_key(bearer_token(req), context.api_key)) return transcribe(context, {}, req, res);
            for_user(req, res);
        },
        // Up to 16 MiB of audio is only taken in from whom the route would let in.
        [&context](const httplib::Request& req, httplib::Response& res) {
            const std::string token = bearer_token(req);
            if (!is_static_key(token, context.api_key) && !context.accounts.user_for_access(token))
                answer_detail(res, 401, "Niet ingelogd of de sessie is verlopen.");
        });
    server.Get("/languages", [&context](const httplib::Request& req, httplib::Response& res) {
        served_languages(context, req, res);
    });
}

}  // namespace mirla::service
