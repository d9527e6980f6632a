// How long a dictation waits after its last sample: POST /transcribe/stream, fed in real time (100 ms chunks
// as a client sends them while the user speaks), against POST /transcribe of the same samples as one WAV
// upload, for about 3 s, 7 s and 30 s of real speech (recordings of pocketsphinx-testdata joined), on the
// service's HTTP side over loopback with the built-in recogniser, warm. Stream: from the body's last chunk
// to the whole answer; upload: the whole request. Also the word errors of both against the transcripts.
// Run: <build>/bench/stream_latency_bench
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "service/accounts/accounts.h"
#include "service/http/http_service.h"
#include "service/storage/open_storage.h"
#include "service/transcription/pcm_wav.h"
#include "service/transcription/transcriber_factory.h"
#include "speech_corpus.h"
#include "support/signin_raw_client.h"

namespace {

using namespace mirla;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Clip {
    std::string samples;  // s16le
    std::string transcript;
    // 16000 samples a second of two bytes each make 32000 bytes.
    double seconds() const { return static_cast<double>(samples.size()) / 32000; }
};

// The recordings at `picks` joined.
Clip clip_of(const std::vector<test::SpokenRecording>& recordings, std::initializer_list<std::size_t> picks) {
    Clip clip;
    for (const std::size_t i : picks) {
        // Each WAV header is dropped, so the joined samples run on without a break; no pause is
        // put between recordings.
        clip.samples += recordings[i].wav.substr(44);
        clip.transcript += (clip.transcript.empty() ? "" : " ") + recordings[i].transcript;
    }
    return clip;
}

// One piece of an HTTP chunked body: the size in hexadecimal, the bytes, each followed by CRLF.
// 3200 bytes start with "c80". The input must not be empty, since a chunk of size 0 ends the body.
std::string chunk(std::string_view bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + std::string(bytes) + "\r\n";
}

// On failure `text` holds a short note in brackets instead of the recognised words, so a failed
// run shows up as word errors.
struct Run {
    double wait_ms;
    std::string text;
};

// Plays the clip to the service at the speed of speech and times only what comes after its end.
// The body is one line of JSON settings, then the samples in chunks.
Run stream(std::uint16_t port, const std::string& token, const Clip& clip) {
    test::RawClient client(port);
    client.send("POST /transcribe/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                "\r\nContent-Type: application/x-mirla-pcm\r\nTransfer-Encoding: chunked\r\nConnection: "
                "close\r\n\r\n");
    client.send(
        chunk(R"({"language":"en","polish":"false","engine":"pocketsphinx","app":"","platform":"linux"})"
              "\n"));
    const auto start = Clock::now();
    constexpr std::size_t CHUNK = 3200;  // 100 ms
    for (std::size_t at = 0, n = 0; at < clip.samples.size(); at += CHUNK, ++n) {
        // Each chunk's moment is counted from `start`, not from the chunk before, so time spent
        // sending does not add up over a long clip.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * n));
        client.send(chunk(std::string_view(clip.samples).substr(at, CHUNK)));
    }
    // The last chunk leaves when its audio would begin, so the clip still has to run out. With 2.8
    // s of audio, chunk 27 goes at 2700 ms and the body ends at 2800 ms.
    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long>(clip.seconds() * 1e6)));
    // Taken before the closing chunk is sent, so that sending it counts as waiting.
    const auto end = Clock::now();
    client.send("0\r\n\r\n");
    const std::string answer = client.read_all(std::chrono::seconds(120));
    const double waited = ms_since(end);
    const auto body = answer.find("\r\n\r\n");
    const Json json = Json::parse(body == std::string::npos ? "" : answer.substr(body + 4), nullptr, false);
    // The first 12 characters of a reply are its protocol and status, such as "HTTP/1.1 401",
    // which tells why no JSON object came.
    return {waited, json.is_object() ? json.value("raw_text", "") : "(" + answer.substr(0, 12) + ")"};
}

// Sends the same samples as one finished file, with the same language, polish and engine settings
// as the stream.
Run upload(std::uint16_t port, const std::string& token, const Clip& clip) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    // The host is little-endian, as the stream's samples are.
    const std::string wav = service::pcm_wav(
        std::span(reinterpret_cast<const std::int16_t*>(clip.samples.data()), clip.samples.size() / 2));
    // Building the WAV stays out of the figure, but connecting is in it: httplib opens the
    // connection with the first request.
    const auto start = Clock::now();
    const auto r = client.Post("/transcribe", httplib::Headers{{"Authorization", "Bearer " + token}},
                               httplib::MultipartFormDataItems{{"file", wav, "audio.wav", "audio/wav"},
                                                               {"language", "en", "", ""},
                                                               {"polish", "false", "", ""},
                                                               {"engine", "pocketsphinx", "", ""}});
    const double waited = ms_since(start);
    // Without a reply the JSON stays null, which ends in "(failed)" below just as an unreadable
    // body does.
    const Json json = r ? Json::parse(r->body, nullptr, false) : Json();
    return {waited, json.is_object() ? json.value("raw_text", "") : "(failed)"};
}

// Sorts its own copy, so the caller's order stays. With 7 values both indices are 3; with 4 they
// are 2 and 1, and the two are averaged. Needs at least one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
}

}  // namespace

// Runs service and client in one process: set up an account and its token, load the recogniser,
// serve on a second thread, then measure each length both ways and print one row for it.
int main() {
    const auto recordings = test::spoken_recordings();
    if (recordings.empty()) return std::printf("pocketsphinx-testdata is not installed\n"), 1;
    // The process id keeps the folders of two simultaneous runs apart.
    const auto folder =
        std::filesystem::temp_directory_path() / ("mirla-stream-bench-" + std::to_string(getpid()));
    {
        // Storage and service live in this inner block so that they are gone before the folder is
        // removed.
        auto storage = service::open_storage((folder / "m.sqlite3").string());
        service::Accounts accounts(*storage, service::system_clock(), service::system_random());
        const auto user = accounts.create_first_user("bench@example.nl", "een-goed-wachtwoord");
        const auto pair = accounts.exchange(accounts.issue_signin_code(user->id, "http://127.0.0.1:5000/cb"),
                                            {std::string("http://127.0.0.1:5000/cb"), std::nullopt});
        const std::string token = pair->access_token;
        service::TranscriberOptions options;
        options.default_engine = "pocketsphinx";
        const auto transcriber = service::make_transcriber(options);
        // Loaded before the first request, so that the first timed run does not pay for it.
        transcriber->load();
        service::HttpService http(
            service::RouteContext{*storage, accounts, *transcriber, [](const std::string&) {}, ""});
        // Port 0 lets the system choose a free one; `http.port()` gives it back once bound.
        if (!http.bind("127.0.0.1", 0)) return std::printf("cannot bind\n"), 1;
        std::thread serving([&] { http.run(); });
        const auto port = static_cast<std::uint16_t>(http.port());
        // Gives the serving thread time to start before the first request.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        std::printf("%-8s %6s | %-26s | %-26s\n", "clip", "audio", "stream: wait after end",
                    "upload: whole request");
        std::printf("%-8s %6s | %8s %8s %8s | %8s %8s %8s\n", "", "s", "median", "max", "errors", "median",
                    "max", "errors");
        // goforward.raw (2.8 s), the first LibriVox sentence (7.1 s), all six and goforward again (30.3 s).
        struct Length {
            const char* name;
            Clip clip;
            // A stream run lasts at least as long as its clip, so three runs of 30.3 s already
            // take about 91 s, against about 50 s for seven of 7.1 s.
            int runs;
        };
        for (const Length& length :
             {Length{"3 s", clip_of(recordings, {0}), 7}, Length{"7 s", clip_of(recordings, {1}), 7},
              Length{"30 s", clip_of(recordings, {0, 1, 2, 3, 4, 5, 0}), 3}}) {
            const Clip& clip = length.clip;
            std::vector<double> streamed, uploaded;
            std::size_t stream_errors = 0, upload_errors = 0;
            for (int i = 0; i < length.runs; ++i) {
                // The two ways take turns and never overlap, so neither slows the other and a
                // change in the machine's load falls on both.
                const Run s = stream(port, token, clip);
                const Run u = upload(port, token, clip);
                streamed.push_back(s.wait_ms);
                uploaded.push_back(u.wait_ms);
                // Overwritten in each run: the table shows the errors of the last run, not a sum,
                // while the times cover all runs.
                stream_errors = test::word_errors(clip.transcript, s.text);
                upload_errors = test::word_errors(clip.transcript, u.text);
            }
            std::printf("%-8s %6.2f | %8.1f %8.1f %8zu | %8.1f %8.1f %8zu   (of %zu words, %d runs)\n",
                        length.name, clip.seconds(), median(streamed),
                        *std::max_element(streamed.begin(), streamed.end()), stream_errors, median(uploaded),
                        *std::max_element(uploaded.begin(), uploaded.end()), upload_errors,
                        test::word_count(clip.transcript), length.runs);
        }
        // `stop` has to come before `join`, which waits for `run` to return; a thread still
        // joinable when destroyed would end the program.
        http.stop();
        serving.join();
    }
    std::filesystem::remove_all(folder);
}
