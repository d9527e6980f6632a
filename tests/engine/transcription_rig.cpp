#include "engine/transcription_rig.h"

#include <chrono>

#include "engine/engine_test_access.h"
#include "support/child_process.h"

namespace mirla::test {
namespace {

ResolvedSettings resolved_for(const std::string& base_url, const TranscriptionRig::Options& options) {
    std::map<std::string, std::string> env = options.env;
    env["DICTATION_BASE_URL"] = base_url;
    if (options.legacy_direct) {
        env["DICTATION_SERVER_URL"] = base_url + "/transcribe";
        env["DICTATION_API_KEY"] = STATIC_KEY;
    }
    const EnvLookup lookup = [env](const std::string& name) -> std::optional<std::string> {
        const auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
    return resolve_settings(Json::object(), lookup, "http://127.0.0.1:9");
}

}  // namespace

TranscriptionRig::TranscriptionRig() : TranscriptionRig(Options{}) {}

TranscriptionRig::TranscriptionRig(const Options& options)
    : relay(options.relay ? std::make_unique<LoopbackRelay>(service.port(), "POST /transcribe/stream ")
                          : nullptr),
      user(base_url(), std::make_unique<FakeTokenStore>(tokens)),
      settings(resolved_for(base_url(), options), false) {
    if (options.signed_in) tokens->pair = SIGNED_IN;
    engine = std::make_unique<Engine>(settings, desktop, audio, [this] { return now.load(); });
    engine->set_account(&user);
    engine->set_on_error([this](const std::string& text) {
        std::lock_guard guard(errors_mutex_);
        errors_.push_back(text);
    });
}

TranscriptionRig::~TranscriptionRig() {
    poll_until(
        [&] {
            return EngineTestAccess::requests_running(*engine) == 0 &&
                   EngineTestAccess::streams_running(*engine) == 0;
        },
        std::chrono::seconds(10));
}

std::vector<std::string> TranscriptionRig::errors() {
    std::lock_guard guard(errors_mutex_);
    return errors_;
}

std::vector<std::string> TranscriptionRig::inserted() {
    std::vector<std::string> texts;
    for (const auto& k : desktop.keystrokes()) texts.push_back(k.text);
    return texts;
}

bool TranscriptionRig::settle(std::size_t requests) {
    return poll_until(
        [&] {
            return transcriptions().size() >= requests && EngineTestAccess::requests_running(*engine) == 0 &&
                   engine->state() == EngineState::idle;
        },
        std::chrono::seconds(10));
}

std::vector<std::int16_t> recording(std::size_t count, std::int16_t peak) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i % 101) - 50);
    if (count > 0) samples[count / 2] = peak;
    return samples;
}

std::string part(const RecordedRequest& request, const std::string& name) {
    for (const auto& p : request.parts)
        if (p.name == name) return p.data;
    return "<missing>";
}

}  // namespace mirla::test
