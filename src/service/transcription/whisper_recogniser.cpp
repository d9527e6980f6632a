/*
 * Turns a recognition request into one multipart POST to a Whisper server and its JSON answer into
 * a `Recognition`. The constructor fixes the endpoint, key, model and time limit; `exchange`
 * builds and sends the request from these and changes no member. `recognise` calls `exchange` and
 * maps each failure to a status of 502 or 504, while a caller that wants the server's own status
 * can use `exchange` directly.
 */
#include "service/transcription/whisper_recogniser.h"

namespace mirla::service {
namespace {

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string endpoint_of(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (ends_with(url, "/v1/audio/transcriptions")) return url;
    if (ends_with(url, "/v1")) return url + "/audio/transcriptions";
    return url + "/v1/audio/transcriptions";
}

// The upstream's address stays out of the detail: it may carry credentials in its user part.
Recognition upstream_failure(int status, std::string what) {
    // `what` completes the sentence begun here, so it must start with a verb. `status` is the one
    // this service reports, not the upstream's.
    return Recognition{status, {}, "De ingestelde Whisper-server " + std::move(what)};
}

}  // namespace

WhisperRecogniser::WhisperRecogniser(const std::string& base_url, std::string key, std::string model,
                                     std::chrono::seconds timeout)
    : endpoint_(endpoint_of(base_url)), key_(std::move(key)), model_(std::move(model)), timeout_(timeout) {}

HttpResult WhisperRecogniser::exchange(const RecognitionInput& input) const {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.timeout = timeout_;
    // A peer that trickles a byte now and then would otherwise hold a recogniser thread without end.
    request.deadline = timeout_;
    // Without a key no authorization header is sent at all, for servers that ask for none.
    if (!key_.empty()) request.headers.push_back(bearer_header(key_));
    // Copies the whole upload, so the request owns its bytes and does not depend on the view.
    request.multipart.push_back(MultipartPart{"file", std::string(input.audio.wav), std::string("audio.wav"),
                                              std::string("audio/wav")});
    request.multipart.push_back(MultipartPart{"model", model_, std::nullopt, std::nullopt});
    // An empty language means that the server detects it, so the part is left out rather than sent
    // empty.
    if (!input.language.empty())
        request.multipart.push_back(MultipartPart{"language", input.language, std::nullopt, std::nullopt});
    if (!input.prompt.empty())
        request.multipart.push_back(MultipartPart{"prompt", input.prompt, std::nullopt, std::nullopt});
    request.multipart.push_back(MultipartPart{"response_format", "json", std::nullopt, std::nullopt});

    return http_send(request);
}

Recognition WhisperRecogniser::recognise(const RecognitionInput& input) {
    const HttpResult result = exchange(input);
    if (!result.response) {
        // Running out of time becomes 504; any other lack of a response becomes 502.
        if (result.timed_out)
            return upstream_failure(504,
                                    "antwoordde niet binnen " + std::to_string(timeout_.count()) + " s.");
        return upstream_failure(502, "is niet bereikbaar.");
    }
    const long status = result.response->status;
    // A redirect lands here too, since only 200 to 299 counts as an answer.
    if (status < 200 || status > 299)
        return upstream_failure(502, "gaf een fout terug (status " + std::to_string(status) + ").");
    const std::optional<Json> answer = json_object(result.response->body);
    if (!answer || !answer->contains("text") || !answer->at("text").is_string())
        return upstream_failure(502, "gaf een antwoord zonder tekst terug.");
    // An empty text passes as a success: silence is a valid result, unlike a missing or non-string
    // "text".
    return Recognition{200, answer->at("text").get<std::string>(), {}};
}

}  // namespace mirla::service
