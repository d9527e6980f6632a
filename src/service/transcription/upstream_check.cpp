/*
 * Tries out a configured Whisper server by sending it one recording over the same request path
 * that dictation uses. `check_upstream` goes from cheap to costly: the address is judged as text,
 * the recording is built and parsed, and only then does `WhisperRecogniser::exchange` use the
 * network. It takes the raw `HttpResult` rather than a `Recognition`, so that `status_sentence`
 * can tell apart statuses which `recognise` folds into one. The first step that fails ends the
 * check with its own sentence.
 */
#include "service/transcription/upstream_check.h"

#include "service/transcription/test_recording.h"
#include "service/transcription/upstream_url.h"
#include "service/transcription/wav_upload.h"
#include "service/transcription/whisper_recogniser.h"

namespace mirla::service {
namespace {

UpstreamCheck failed(std::string message) { return UpstreamCheck{false, std::move(message)}; }

// Called only for a status outside 200 to 299. The number is kept in each sentence, since one
// sentence can cover several: 401 and 403 both point to the key, 400 and 404 to the address or
// model, and a 500 falls through to the last line.
std::string status_sentence(long status) {
    const std::string code = " (HTTP " + std::to_string(status) + ")";
    if (status == 401 || status == 403)
        return "De Whisper-server weigert de API-sleutel" + code + ". Controleer de sleutel.";
    if (status == 404 || status == 400)
        return "De Whisper-server kent dit adres of dit model niet" + code +
               ". Controleer het adres en de modelnaam.";
    if (status >= 300 && status <= 399)
        return "De Whisper-server stuurt door naar een ander adres" + code +
               "; Mirla volgt dat niet. Vul het adres in waar de server zelf antwoordt.";
    return "De Whisper-server gaf een fout terug" + code + ".";
}

}  // namespace

UpstreamCheck check_upstream(const RecogniserChoice& choice, std::chrono::seconds deadline) {
    if (choice.whisper_url.empty()) return failed("Vul eerst het adres van de Whisper-server in.");
    if (std::string problem = upstream_url_problem(choice.whisper_url); !problem.empty())
        return failed(std::move(problem));
    const std::string wav = test_recording_wav();
    // `audio` holds views into `wav`, so `wav` must stay alive and unchanged until `exchange`
    // returns.
    const WavCheck audio = read_wav(wav);
    if (!audio.audio) return failed("De testopname kon niet worden gemaakt.");
    const WhisperRecogniser upstream(choice.whisper_url, choice.whisper_key, choice.whisper_model, deadline);
    // The two empty strings are the language and the prompt; `exchange` leaves out a part whose
    // value is empty.
    const HttpResult result = upstream.exchange(RecognitionInput{*audio.audio, "", ""});
    if (!result.response) {
        if (result.timed_out)
            return failed("De Whisper-server antwoordde niet binnen " + std::to_string(deadline.count()) +
                          (deadline.count() == 1 ? " seconde." : " seconden."));
        return failed("De Whisper-server is niet bereikbaar. Controleer het adres en of de server draait.");
    }
    const long status = result.response->status;
    if (status < 200 || status > 299) return failed(status_sentence(status));
    const std::optional<Json> answer = json_object(result.response->body);
    if (!answer) return failed("De Whisper-server antwoordde, maar niet met JSON. Is dit het goede adres?");
    if (!answer->contains("text") || !answer->at("text").is_string())
        return failed("De Whisper-server antwoordde zonder tekst.");
    const std::string text = answer->at("text").get<std::string>();
    // An empty text still counts as success: the server answered in the expected form, and a tone
    // holds no speech.
    return UpstreamCheck{true, text.empty()
                                   ? "Verbinding gelukt. De server hoorde geen tekst in de testopname."
                                   : "Verbinding gelukt. De server hoorde: «" + text + "»."};
}

}  // namespace mirla::service
