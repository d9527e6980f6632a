#include "service/transcription/transcriber_factory.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "service/transcription/missing_model.h"
#include "service/transcription/pocketsphinx_recogniser.h"
#include "service/transcription/polish.h"
#include "service/transcription/upload_fields.h"
#include "service/transcription/wav_upload.h"
#include "service/transcription/whisper_recogniser.h"
#include "service/words/word_list_application.h"

namespace mirla::service {
namespace {

const char* const POCKETSPHINX = "pocketsphinx";
const char* const WHISPER = "whisper";
const char* const DEBIAN_MODEL_DIR = "/usr/share/pocketsphinx/model/en-us";
const char* const UNKNOWN_ENGINE =
    "Onbekende herkenner in het veld 'engine'; deze dienst kent whisper en pocketsphinx.";
const char* const NO_RECOGNISER =
    "Er is geen herkenner: geen ingebouwd spraakmodel en geen Whisper-server (Spraakherkenning in de webapp, "
    "of --whisper-url).";
// The languages the built-in recogniser can have a model for.
const char* const BUILT_IN_LANGUAGES[] = {"en"};

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

TranscriptionOutcome refusal(int status, std::string detail, std::string engine = {}) {
    TranscriptionOutcome outcome;
    outcome.status = status;
    outcome.detail = std::move(detail);
    outcome.engine = std::move(engine);
    return outcome;
}

// A model per concurrent request costs memory; beyond a few, requests wait their turn instead.
std::size_t decoder_pool_size() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

class ServiceTranscriber : public Transcriber {
  public:
    explicit ServiceTranscriber(const TranscriberOptions& options)
        : fixed_choice_(options),
          shared_choice_(options.shared_choice),
          upstream_timeout_(std::max(1, options.upstream_timeout_s)),
          pocketsphinx_(
              options.pocketsphinx_model_dir.empty() ? DEBIAN_MODEL_DIR : options.pocketsphinx_model_dir,
              decoder_pool_size()) {}

    TranscriptionOutcome transcribe(const TranscriptionRequest& request) override {
        try {
            return transcribe_checked(request);
        } catch (const std::exception&) {
            // Out of memory or a library's own exception; the audio and the text stay out of the answer.
            return refusal(500, "Er ging iets mis bij het herkennen van de opname; probeer het opnieuw.");
        }
    }

    ServedLanguages served_languages(const std::string& requested) override {
        const RecogniserChoice choice = current_choice();
        const std::string engine = engine_named(choice, requested);
        ServedLanguages served;
        if (engine.empty()) {
            served.detail = UNKNOWN_ENGINE;
        } else if (upstream_for(choice, engine)) {
            served.every_language = true;
        } else {
            for (const char* language : BUILT_IN_LANGUAGES)
                if (pocketsphinx_.has_model(language)) served.languages.emplace_back(language);
        }
        return served;
    }

    void prove_models() override {
        if (pocketsphinx_.has_model("en")) pocketsphinx_.prove_model();
    }

    void load() override {
        std::string error;
        const bool loaded = !pocketsphinx_.has_model("en") || pocketsphinx_.preload(error);
        std::lock_guard lock(load_mutex_);
        loaded_ = true;
        load_error_ = loaded ? std::string() : error;
    }

    RecogniserPool pool() override {
        RecogniserPool pool;
        pool.waiting = pocketsphinx_.waiting();
        std::lock_guard lock(load_mutex_);
        if (!loaded_)
            pool.detail = "De herkenners worden nog geladen.";
        else if (!load_error_.empty())
            pool.detail = load_error_;
        else if (current_choice().whisper_url.empty() && !pocketsphinx_.has_model("en"))
            pool.detail = NO_RECOGNISER;
        pool.ready = pool.detail.empty();
        return pool;
    }

  private:
    RecogniserChoice current_choice() const { return shared_choice_ ? shared_choice_() : fixed_choice_; }
    // The engine a request's `engine` part chooses; empty when it names none of ours.
    static std::string engine_named(const RecogniserChoice& choice, const std::string& requested) {
        const std::string engine = ascii_lower(requested.empty() ? choice.default_engine : requested);
        return engine == WHISPER || engine == POCKETSPHINX ? engine : std::string();
    }
    // Whisper with an upstream serves every language; otherwise the built-in recogniser answers.
    static bool upstream_for(const RecogniserChoice& choice, const std::string& engine) {
        return engine == WHISPER && !choice.whisper_url.empty();
    }

    TranscriptionOutcome transcribe_checked(const TranscriptionRequest& request) {
        // Taken once, so that one request never mixes an old address with a new key.
        const RecogniserChoice choice = current_choice();
        const std::string engine = engine_named(choice, request.engine);
        if (engine.empty()) return refusal(400, UNKNOWN_ENGINE);

        const WavCheck wav = read_wav(request.wav);
        if (!wav.audio) return refusal(400, wav.detail, engine);
        const LanguageField language = read_language(request.language);
        if (!language.code) return refusal(400, language.detail, engine);
        if (std::string fault = duration_fault(request.duration, wav.audio->seconds()); !fault.empty())
            return refusal(400, std::move(fault), engine);

        Recogniser* recogniser = nullptr;
        std::string answered_by;
        std::optional<WhisperRecogniser> upstream;
        if (upstream_for(choice, engine)) {
            recogniser = &upstream.emplace(choice.whisper_url, choice.whisper_key, choice.whisper_model,
                                           upstream_timeout_);
            answered_by = WHISPER;
        } else if (pocketsphinx_.has_model(*language.code)) {
            recogniser = &pocketsphinx_;
            answered_by = POCKETSPHINX;
        } else {
            return refusal(422, missing_model_detail(*language.code), engine);
        }

        TranscriptionOutcome outcome;
        outcome.engine = answered_by;
        if (wav.audio->sample_count() == 0) return outcome;
        const std::string prompt = upstream ? vocabulary_hint(request.words) : std::string();
        Recognition recognition = recogniser->recognise(RecognitionInput{*wav.audio, *language.code, prompt});
        if (recognition.status != 200)
            return refusal(recognition.status, std::move(recognition.detail), answered_by);
        if (blank(recognition.text)) return outcome;

        outcome.raw_text = std::move(recognition.text);
        outcome.text = apply_word_list(outcome.raw_text, request.words);
        if (request.polish == "true") outcome.text = polish(outcome.text);
        return outcome;
    }

    const RecogniserChoice fixed_choice_;
    const std::function<RecogniserChoice()> shared_choice_;
    const std::chrono::seconds upstream_timeout_;
    PocketsphinxRecogniser pocketsphinx_;
    std::mutex load_mutex_;
    bool loaded_ = false;
    std::string load_error_;
};

}  // namespace

std::unique_ptr<Transcriber> make_transcriber(const TranscriberOptions& options) {
    return std::make_unique<ServiceTranscriber>(options);
}

}  // namespace mirla::service
