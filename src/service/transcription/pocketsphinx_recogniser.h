#pragma once
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/transcription/recogniser.h"
#include "service/transcription/speaker_means.h"

namespace mirla::service {

// The built-in offline recogniser: pocketsphinx with the US English model, for language "en" only.
//
// A pocketsphinx decoder is not thread-safe, and one costs its own copy of the model (a second or so to load,
// about a hundred MB). So decoders are pooled: up to `max_decoders` are made as concurrent requests need
// them, each serves one request at a time, and a request that finds them all busy waits for one to come
// back. A lock around one decoder would make every dictation wait for all earlier ones; a decoder per request
// would load the model on every request. `preload` makes them all at start. The first decoder is preceded by
// a trial load in a child process (see the source), which costs about as long again once.
class PocketsphinxRecogniser : public Recogniser {
  public:
    PocketsphinxRecogniser(std::filesystem::path model_dir, std::size_t max_decoders);
    ~PocketsphinxRecogniser() override;

    // Whether a model for `language` is installed; only "en" ever has one.
    bool has_model(const std::string& language) const;
    Recognition recognise(const RecognitionInput& input) override;
    // An utterance decoded as its samples arrive, holding one decoder of the pool from its first samples
    // to its end. While every decoder is busy it takes nothing, and `wake` is called (on whichever thread
    // gives one back) so that it can try again; nothing waits. `speaker` names whose voice it is (empty
    // for nobody in particular), so that the decoder starts from that speaker's normalisation.
    std::unique_ptr<RecognitionStream> open_stream(std::function<void()> wake, std::string speaker);
    // Makes every decoder of the pool now; false, with the Dutch reason, when the model does not load.
    bool preload(std::string& error);
    // The trial load in a child process, once (see Transcriber::prove_models); true when the model loads.
    bool prove_model() { return model_loads(); }
    // Requests waiting for a decoder to come back.
    std::size_t waiting();
    // Decoders lent out now.
    std::size_t in_use();

    struct Decoder;  // one pocketsphinx decoder, freed with it

  private:
    std::unique_ptr<Decoder> borrow(std::string& error);
    // A decoder without waiting: null, with `wake` kept for the next one given back, when none is free.
    std::unique_ptr<Decoder> try_borrow(const std::function<void()>& wake, std::string& error);
    std::unique_ptr<Decoder> make_decoder(std::string& error);
    void give_back(std::unique_ptr<Decoder> decoder);
    bool model_loads();

    std::filesystem::path model_dir_;
    std::size_t max_decoders_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Decoder>> idle_;
    std::vector<std::function<void()>> wakes_;
    std::size_t made_ = 0, waiting_ = 0;
    std::mutex probe_mutex_;
    bool model_proven_ = false;
    static constexpr std::size_t SPEAKERS_REMEMBERED = 4096;
    SpeakerMeans speaker_means_;
};

}  // namespace mirla::service
