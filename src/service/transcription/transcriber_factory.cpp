/*
 * Answers uploads and live streams with either an upstream Whisper server or the built-in
 * recogniser. Both routes take one snapshot of the settings, check the fields, pass through choose
 * and end in outcome_of, which gives them the same form of answer. An upstream recogniser belongs
 * to one request or stream, while the built-in one is a member that requests share. load leaves
 * its result under load_mutex_ for pool, which reports not ready until then.
 */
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
const char* const RECOGNITION_FAILED =
    "Er ging iets mis bij het herkennen van de opname; probeer het opnieuw.";
// The languages the built-in recogniser can have a model for.
const char* const BUILT_IN_LANGUAGES[] = {"en"};

// Changes only A to Z, independent of the locale, so "Whisper" matches "whisper" and the bytes of
// other UTF-8 characters stay intact.
std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// Empty text counts as blank, since all_of holds for an empty range. The test goes by byte, so a
// no-break space does not count as white space.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

// A model per concurrent request costs memory; beyond a few, requests wait their turn instead.
std::size_t decoder_pool_size() {
    // Half the hardware threads, kept between 1 and 4: 6 give 3 and 16 give 4. The standard lets
    // hardware_concurrency return 0 when it cannot tell, which becomes 1.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

class ServiceTranscriber : public Transcriber {
  public:
    // fixed_choice_ keeps just the RecogniserChoice out of the options and serves when no
    // shared_choice function is given. A timeout of zero or less becomes one second.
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
            return refusal(500, RECOGNITION_FAILED);
        }
    }

    ServedLanguages served_languages(const std::string& requested) override {
        // Goes through the same engine_named and upstream_for as a request, so that the languages
        // listed agree with the recogniser a request would get.
        const RecogniserChoice choice = current_choice();
        const std::string engine = engine_named(choice, requested);
        ServedLanguages served;
        if (engine.empty()) {
            served.detail = UNKNOWN_ENGINE;
        } else if (upstream_for(choice, engine)) {
            served.every_language = true;
        } else {
            // Without an installed model the list stays empty and detail does too, since the
            // engine itself is known.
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
        // A missing model is no load error, because an upstream may do all the work. pool reports
        // it when there is no upstream either.
        const bool loaded = !pocketsphinx_.has_model("en") || pocketsphinx_.preload(error);
        std::lock_guard lock(load_mutex_);
        loaded_ = true;
        load_error_ = loaded ? std::string() : error;
    }

    RecogniserPool pool() override {
        RecogniserPool pool;
        pool.waiting = pocketsphinx_.waiting();
        pool.in_use = pocketsphinx_.in_use();
        std::lock_guard lock(load_mutex_);
        // The first reason that applies is reported. A load error comes before the look at the
        // upstream, so it keeps ready false even with a Whisper URL set.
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
        // The default engine is lowered as well, so its spelling in the settings may vary in case
        // just as a request's may.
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

        // The first fault decides the answer. The recording is parsed before the duration is
        // checked, because the duration sent is compared with the length found in the audio.
        const WavCheck wav = read_wav(request.wav);
        if (!wav.audio) return refusal(400, wav.detail, engine);
        const LanguageField language = read_language(request.language);
        if (!language.code) return refusal(400, language.detail, engine);
        if (std::string fault = duration_fault(request.duration, wav.audio->seconds()); !fault.empty())
            return refusal(400, std::move(fault), engine);

        Choice chosen = choose(choice, engine, *language.code);
        if (!chosen.recogniser) return chosen.refusal;
        // An empty recording gets status 200 with empty texts and no recogniser runs. This comes
        // after choose, so a language without a model is refused even then.
        if (wav.audio->sample_count() == 0) return outcome_of(Recognition{}, chosen.answered_by, {}, {});
        // The word list goes along as a hint to an upstream only; the built-in recogniser gets an
        // empty prompt.
        const std::string prompt = chosen.upstream ? vocabulary_hint(request.words) : std::string();
        return outcome_of(chosen.recogniser->recognise(RecognitionInput{*wav.audio, *language.code, prompt}),
                          chosen.answered_by, request.words, request.polish);
    }

  public:
    StreamOpening open_stream(const StreamRequest& request, std::function<void()> wake) override {
        try {
            return open_checked(request, std::move(wake));
        } catch (const std::exception&) {
            return StreamOpening{nullptr, refusal(500, RECOGNITION_FAILED)};
        }
    }

  private:
    // The recogniser for `engine` and `language`, or the refusal of a request for them. An upstream is made
    // for the one request, from the settings it was checked against.
    struct Choice {
        // Not owned: points at pocketsphinx_ or at the object in `upstream`, whose address stays
        // the same when the Choice is moved. Null means that `refusal` holds the answer.
        Recogniser* recogniser = nullptr;
        std::string answered_by;
        TranscriptionOutcome refusal;
        std::unique_ptr<WhisperRecogniser> upstream;
    };
    Choice choose(const RecogniserChoice& choice, const std::string& engine, const std::string& language) {
        Choice chosen;
        if (upstream_for(choice, engine)) {
            chosen.upstream = std::make_unique<WhisperRecogniser>(choice.whisper_url, choice.whisper_key,
                                                                  choice.whisper_model, upstream_timeout_);
            chosen.recogniser = chosen.upstream.get();
            chosen.answered_by = WHISPER;
        } else if (pocketsphinx_.has_model(language)) {
            chosen.recogniser = &pocketsphinx_;
            // Names the recogniser that does the work, not the one asked for: "whisper" without a
            // URL is reported as "pocketsphinx".
            chosen.answered_by = POCKETSPHINX;
        } else {
            // 422 sets a well-formed language that cannot be served apart from the 400 for faulty
            // fields. The engine given here is the one requested, as none has answered.
            chosen.refusal = refusal(422, missing_model_detail(language), engine);
        }
        return chosen;
    }

    // The checks of transcribe_checked in the same order, without those on the recording and its
    // duration, which are not known yet when a stream opens.
    StreamOpening open_checked(const StreamRequest& request, std::function<void()> wake) {
        const RecogniserChoice choice = current_choice();
        const std::string engine = engine_named(choice, request.engine);
        if (engine.empty()) return StreamOpening{nullptr, refusal(400, UNKNOWN_ENGINE)};
        const LanguageField language = read_language(request.language);
        if (!language.code) return StreamOpening{nullptr, refusal(400, language.detail, engine)};
        Choice chosen = choose(choice, engine, *language.code);
        if (!chosen.recogniser) return StreamOpening{nullptr, chosen.refusal};
        // The wake-up and the speaker go to the built-in recogniser only, the word hints to the
        // upstream only.
        std::unique_ptr<RecognitionStream> recognition =
            chosen.upstream ? chosen.upstream->open_stream(*language.code, vocabulary_hint(request.words))
                            : pocketsphinx_.open_stream(std::move(wake), request.speaker);
        // Moving the unique_ptr hands over ownership but leaves the WhisperRecogniser where it is,
        // so the recognition opened from it above can go on using it.
        return StreamOpening{std::make_unique<Stream>(std::move(chosen.upstream), std::move(recognition),
                                                      chosen.answered_by, request),
                             {}};
    }

    // What a recognition becomes in the answer, the same for an upload and a stream.
    static TranscriptionOutcome outcome_of(Recognition recognition, const std::string& answered_by,
                                           const std::vector<WordEntry>& words, const std::string& polished) {
        if (recognition.status != 200)
            return refusal(recognition.status, std::move(recognition.detail), answered_by);
        TranscriptionOutcome outcome;
        outcome.engine = answered_by;
        // Blank text ends as success with both texts empty, and neither the word list nor polish
        // sees it.
        if (blank(recognition.text)) return outcome;
        outcome.raw_text = std::move(recognition.text);
        // raw_text stays as recognised; the changes go into text. The word list comes before
        // polish, so that a replacement at the start of the text still gets its capital.
        outcome.text = apply_word_list(outcome.raw_text, words);
        // Only the exact "true" asks for polishing; "True" or "1" leaves the text as it is.
        if (polished == "true") outcome.text = polish(outcome.text);
        return outcome;
    }

    // Keeps its own copies of the words and the polish field, because the request is only a
    // reference and finish comes later.
    class Stream : public TranscriptionStream {
      public:
        // `upstream`, when there is one, is what `recognition` sends its segments through: it goes last.
        Stream(std::unique_ptr<WhisperRecogniser> upstream, std::unique_ptr<RecognitionStream> recognition,
               std::string answered_by, const StreamRequest& request)
            : upstream_(std::move(upstream)),
              recognition_(std::move(recognition)),
              answered_by_(std::move(answered_by)),
              words_(request.words),
              polish_(request.polish) {}
        bool take(std::span<const std::int16_t> samples) override {
            try {
                return recognition_->take(samples);
            } catch (const std::exception&) {
                // True tells the caller that the samples were taken. False would make it wait for
                // a wake-up that a failed recognition may never send; finish reports the failure
                // instead.
                failed_ = true;
                return true;
            }
        }
        TranscriptionOutcome finish() override {
            // One failed take spoils the whole dictation: text with samples missing would
            // otherwise pass for complete.
            if (failed_) return refusal(500, RECOGNITION_FAILED, answered_by_);
            try {
                return outcome_of(recognition_->finish(), answered_by_, words_, polish_);
            } catch (const std::exception&) {
                return refusal(500, RECOGNITION_FAILED, answered_by_);
            }
        }

      private:
        // Must stay declared before recognition_: members are destroyed in reverse order, so the
        // recognition goes while its upstream still exists.
        std::unique_ptr<WhisperRecogniser> upstream_;
        std::unique_ptr<RecognitionStream> recognition_;
        std::string answered_by_;
        std::vector<WordEntry> words_;
        std::string polish_;
        bool failed_ = false;
    };

    const RecogniserChoice fixed_choice_;
    const std::function<RecogniserChoice()> shared_choice_;
    const std::chrono::seconds upstream_timeout_;
    PocketsphinxRecogniser pocketsphinx_;
    // Guards loaded_ and load_error_, which load writes on its own thread while pool may be
    // reading them.
    std::mutex load_mutex_;
    bool loaded_ = false;
    std::string load_error_;
};

}  // namespace

std::unique_ptr<Transcriber> make_transcriber(const TranscriberOptions& options) {
    return std::make_unique<ServiceTranscriber>(options);
}

}  // namespace mirla::service
