// Hotkey release to the text handed over, with the real client and the real service (built-in recogniser)
// on a private desktop and a private loopback: real speech from pocketsphinx-testdata played in real time
// by the test microphone, the hotkey held from before the clip until its end. Each round starts a fresh
// service and client once with the stream and once with the whole-file request, so that both ways meet the
// same machine; the first dictation after each start is counted apart. Both moments are the X
// server's own time stamps: the hotkey's release and the client taking the clipboard with the text.
// Run: taskset -c <cores> <build>/bench/release_to_text_bench [rounds, default 5]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "acceptance/client_run.h"
#include "acceptance/first_start_signin.h"
#include "acceptance/private_network.h"
#include "acceptance/service_run.h"
#include "acceptance/user_actions.h"
#include "clip_microphone.h"
#include "release_figures.h"
#include "speech_corpus.h"
#include "x_event_watch.h"

namespace mirla::bench {
namespace {

using namespace std::chrono_literals;
using accept::ClientRun;
using accept::DesktopSession;
using accept::ServiceRun;
using accept::TextTarget;

// The press comes before the clip starts (the stream opens about 20 ms after it); the release a moment
// after the clip's last sample, as a speaker lets go once done.
constexpr auto RELEASE_AFTER_CLIP = 100ms;
// The client gives the user's clipboard back 300 ms after the paste was fetched.
constexpr auto BETWEEN_DICTATIONS = 1s;
constexpr const char* STREAM = "stream";
constexpr const char* WHOLE_FILE = "whole file";

// Where the harness finds the built programs when the bench is run by hand, outside ctest.
void point_harness_at_build(const ClipMicrophone& microphone) {
    setenv("ACCEPT_CLIENT", BENCH_CLIENT, 0);
    setenv("ACCEPT_SERVICE", BENCH_SERVICE, 0);
    setenv("ACCEPT_TEXT_TARGET", BENCH_TEXT_TARGET, 0);
    setenv("ACCEPT_ACCESSIBLE_TREE", BENCH_ACCESSIBLE_TREE, 0);
    setenv("ACCEPT_BROWSER_DIR", BENCH_BROWSER_DIR, 0);
    setenv("ACCEPT_ARTEFACTS", BENCH_ARTEFACTS, 0);
    const std::string alsa = std::string(BENCH_ALSA_CONFIG_PATH) + ":" + microphone.config_file().string();
    setenv("ACCEPT_ALSA_CONFIG_PATH", alsa.c_str(), 1);
}

// The user's settings file with the bench's choices, keeping what the client wrote there itself.
void choose_settings(const DesktopSession& desktop, bool stream) {
    const auto file = desktop.home() / ".dictation.json";
    nlohmann::json settings = nlohmann::json::parse(accept::read_text_file(file), nullptr, false);
    if (!settings.is_object()) settings = nlohmann::json::object();
    settings["language"] = "en";
    settings["engine"] = "pocketsphinx";
    settings["device"] = ClipMicrophone::DEVICE;
    settings["stream_transcription"] = stream;
    std::ofstream(file) << settings.dump(2);
}

// How many transcriptions each route has answered with 200, from the service's own counters.
struct RouteCounts {
    long whole_file = 0, stream = 0;
};
RouteCounts route_counts(const ServiceRun& service) {
    const std::string text = service.get("/metrics").body;
    RouteCounts counts;
    static const std::regex line(
        R"re(mirla_http_requests_total\{method="POST",route="(/transcribe(?:/stream)?)",status="200"\} (\d+))re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        ((*it)[1] == "/transcribe" ? counts.whole_file : counts.stream) = std::stol((*it)[2]);
    return counts;
}

// The machine is shared: its load beside the figures.
void print_load(const char* when) {
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("load average %s: %s\n", when, load.c_str());
}

class Bench {
  public:
    Bench(DesktopSession& desktop, const ClipMicrophone& microphone, const std::vector<SpeechClip>& clips)
        : desktop_(desktop),
          microphone_(microphone),
          clips_(clips),
          field_(desktop),
          watch_(desktop.display()) {}

    // A first start that makes the account on the service's page; the later starts find it in the keyring.
    bool sign_in() {
        ServiceRun service(desktop_);
        choose_settings(desktop_, true);
        ClientRun client(desktop_, service.base_url(), accept::new_account_env(), "client-signin.log");
        const std::string missing = accept::first_start_sign_in(desktop_, client);
        client.process().stop();
        if (!missing.empty())
            std::printf("sign-in: %s did not come\n%s", missing.c_str(), client.log().c_str());
        return missing.empty();
    }

    // Which way goes first alternates from round to round, so that a drift of the machine's load falls on
    // both.
    void round(int number) {
        const bool stream_first = number % 2 == 1;
        for (const bool stream : {stream_first, !stream_first}) block(number, stream);
    }

    void print() const {
        std::vector<std::string> names;
        for (const SpeechClip& clip : clips_) names.push_back(clip.name);
        print_release_table(paths_, names, clips_.front().name);
    }

  private:
    // A fresh service and client: the first dictation after their start, then each clip once.
    void block(int round, bool stream) {
        const std::string path = stream ? STREAM : WHOLE_FILE;
        ServiceRun service(desktop_);
        choose_settings(desktop_, stream);
        ClientRun client(desktop_, service.base_url(), {},
                         "client-" + std::to_string(round) + "-" + (stream ? "stream" : "whole") + ".log");
        if (!client.wait_log(accept::STARTED_LINE, 20s) || !field_.focus()) {
            std::printf("round %d, %s: the client did not start or the field did not get the focus\n", round,
                        path.c_str());
            client.process().stop();
            return;
        }
        PathFigures& figures = paths_[path];
        const std::string label = std::to_string(round) + " " + path;
        figures.firsts.push_back(dictate(service, client, clips_.front(), label + ", first"));
        for (const SpeechClip& clip : clips_)
            figures.by_clip[clip.name].push_back(dictate(service, client, clip, label));
        client.process().stop();
    }

    DictationSample dictate(const ServiceRun& service, const ClientRun& client, const SpeechClip& clip,
                            const std::string& label) {
        DictationSample sample;
        sample.words = test::word_count(clip.transcript);
        if (!microphone_.load(clip)) {
            std::printf("%-18s %s: the clip could not be written\n", label.c_str(), clip.name.c_str());
            return sample;
        }
        const std::string before = field_.text();
        const RouteCounts counted = route_counts(service);
        const std::size_t from = watch_.seen();
        const auto hold = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::duration<double>(clip.seconds())) +
                          RELEASE_AFTER_CLIP;
        accept::dictate(desktop_, hold);
        const bool grew = accept::poll_for([&] { return field_.text().size() > before.size(); }, 60s);
        std::this_thread::sleep_for(BETWEEN_DICTATIONS);
        const std::string now = field_.text();
        const std::string inserted = now.rfind(before, 0) == 0 ? now.substr(before.size()) : now;
        const std::optional<ReleaseAnswer> answer =
            release_answer(watch_.since(from), watch_.hotkey_keycodes());
        if (!grew || !answer) {
            std::printf("%-18s %s: no text arrived%s\n", label.c_str(), clip.name.c_str(),
                        grew ? " (its moments were not seen)" : "");
            std::printf("  client log so far:\n%s", client.log().c_str());
            return sample;
        }
        sample.arrived = true;
        sample.streamed = route_counts(service).stream > counted.stream;
        sample.to_clipboard_ms = answer->to_clipboard_ms;
        sample.to_paste_key_ms = answer->to_paste_key_ms;
        sample.errors = test::word_errors(clip.transcript, inserted);
        std::printf(
            "%-18s %s: %6.0f ms to the clipboard, %6.0f ms to the paste key, %s, %zu/%zu words wrong: %s\n",
            label.c_str(), clip.name.c_str(), sample.to_clipboard_ms, sample.to_paste_key_ms,
            sample.streamed ? "streamed" : "whole file", sample.errors, sample.words, inserted.c_str());
        return sample;
    }

    DesktopSession& desktop_;
    const ClipMicrophone& microphone_;
    const std::vector<SpeechClip>& clips_;
    TextTarget field_;
    XEventWatch watch_;
    std::map<std::string, PathFigures> paths_;
};

int run(int rounds) {
    const std::vector<SpeechClip> clips = speech_clips();
    if (clips.empty()) {
        std::printf("pocketsphinx-testdata is not installed: no clips to dictate\n");
        return 1;
    }
    const ClipMicrophone microphone(std::filesystem::path(BENCH_ARTEFACTS) / "microphone");
    point_harness_at_build(microphone);
    for (const SpeechClip& clip : clips)
        std::printf("clip %-4s %5.2f s, %2zu words: %s\n", clip.name.c_str(), clip.seconds(),
                    test::word_count(clip.transcript), clip.transcript.c_str());
    print_load("at the start");
    DesktopSession desktop("ReleaseToText");
    Bench bench(desktop, microphone, clips);
    if (!bench.sign_in()) return 1;
    for (int round = 1; round <= rounds; ++round) bench.round(round);
    bench.print();
    print_load("at the end");
    return 0;
}

}  // namespace
}  // namespace mirla::bench

int main(int argc, char** argv) {
    // Each dictation's line is in the log as it happens, also when the run is cut short.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    mirla::accept::enter_private_network("release_to_text_bench");
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    try {
        return mirla::bench::run(rounds > 0 ? rounds : 5);
    } catch (const std::exception& e) {
        std::printf("release_to_text_bench: %s\n", e.what());
        return 1;
    }
}
