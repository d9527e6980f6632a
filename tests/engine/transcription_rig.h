#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/account.h"
#include "engine/engine.h"
#include "fakes/fake_audio_system.h"
#include "fakes/fake_service.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_token_store.h"
#include "support/loopback_relay.h"
#include "support/temp_home.h"

namespace mirla::test {

// Every token and key handed out here contains this marker, so that one scan of the log finds any.
inline const TokenPair SIGNED_IN{"acc-s3cr3t-1", "ref-s3cr3t-1"};
inline const TokenPair REFRESHED{"acc-s3cr3t-2", "ref-s3cr3t-2"};
inline const std::string STATIC_KEY = "key-s3cr3t";

inline const std::string M1 = "Niet ingelogd. Open het menu en kies 'Inloggen', probeer daarna opnieuw.";
inline const std::string M2 = "Sessie verlopen. Log opnieuw in via het menu en verstuur de opname opnieuw.";
inline const std::string M3_START =
    "Server onbereikbaar. Probeer 'Laatste opname opnieuw versturen' in het menu. (";

// A real engine with the real transcription path, on the fake desktop and audio seam, talking real HTTP
// to an in-process fake of the service, with a fresh home folder for the history file.
struct TranscriptionRig {
    struct Options {
        std::map<std::string, std::string> env;  // DICTATION_ variables besides the base URL
        bool signed_in = true;
        bool legacy_direct = false;  // the server URL and a static key in the environment
        // The client reaches the service through `relay`, which can break the streamed request.
        bool relay = false;
    };
    TranscriptionRig();
    explicit TranscriptionRig(const Options& options);
    // Waits for the engine's transcription workers to end: they run detached and use the engine.
    ~TranscriptionRig();

    // The engine's clock; only the hotkey's hold time reads it.
    void advance(double seconds) { now = now.load() + seconds; }
    std::vector<std::string> errors();
    // The texts handed to the synthesiser, pasted or typed.
    std::vector<std::string> inserted();
    // Waits until `requests` transcription requests have arrived and every worker has ended.
    bool settle(std::size_t requests);
    std::vector<RecordedRequest> transcriptions() const { return service.requests("POST /transcribe"); }

    // What the client is given as the service's address: the relay's when there is one.
    std::string base_url() const { return relay ? relay->base_url() : service.base_url(); }
    std::vector<RecordedRequest> streams() const { return service.requests("POST /transcribe/stream"); }

    TempHome home;
    FakeService service;
    std::unique_ptr<LoopbackRelay> relay;
    std::shared_ptr<FakeTokenState> tokens = std::make_shared<FakeTokenState>();
    Account user;
    FakeDesktop desktop;
    FakeAudioSystem audio;
    std::atomic<double> now{1'000'000.0};
    LiveSettings settings;
    std::unique_ptr<Engine> engine;

  private:
    std::mutex errors_mutex_;
    std::vector<std::string> errors_;
};

// A recording of `count` samples whose loudest sample is `peak`.
std::vector<std::int16_t> recording(std::size_t count, std::int16_t peak = 1000);

// The value of the multipart part `name`, or "<missing>".
std::string part(const RecordedRequest& request, const std::string& name);

}  // namespace mirla::test
