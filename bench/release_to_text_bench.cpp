// Release to text with the streamed request and with the whole-file request, side by side in one run: the
// real engine on the test microphone "MirlaGoForward" (goforward.raw from pocketsphinx-testdata, played in
// real time), the hotkey released once the clip has been spoken, against the real mirla-service with its
// built-in recogniser on a loopback port; the time until the text reaches the keystroke synthesiser.
// Run: <build>/bench/release_to_text_bench <build>/mirla-service [runs per path]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/portaudio_system.h"
#include "platform/fake/fake_desktop.h"
#include "shared/http_client.h"
#include "support/loopback_fixtures.h"

extern char** environ;

namespace mirla {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* KEY = "bench-sleutel";
// goforward.raw lasts 2.8 s; the hotkey goes up as its last word ends.
constexpr auto SPOKEN = std::chrono::milliseconds(2900);

// The service as a child process, ended when this goes.
struct ServiceProcess {
    pid_t pid = -1;
    ~ServiceProcess() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto give_up = Clock::now() + within;
    while (!condition()) {
        if (Clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

struct Figures {
    std::vector<double> ms;
    std::string text;
    void print(const char* path) {
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1) + 0.5)]; };
        std::printf(
            "%-12s release -> text: median %7.1f ms   p90 %7.1f ms   min %7.1f   max %7.1f   (%zu runs)  "
            "'%s'\n",
            path, at(0.5), at(0.9), ms.front(), ms.back(), ms.size(), text.c_str());
    }
};

// One dictation through the hotkey; the time from the release until the text was handed over, or a
// negative value when none came.
double dictate(FakeDesktop& desktop, std::string& text) {
    const std::size_t before = desktop.keystrokes().size();
    desktop.press(KeyId::LeftCtrl);
    desktop.press(KeyId::LeftShift);
    std::this_thread::sleep_for(SPOKEN);
    const auto released = Clock::now();
    desktop.release(KeyId::LeftShift);
    desktop.release(KeyId::LeftCtrl);
    if (!wait_until([&] { return desktop.keystrokes().size() > before; }, std::chrono::seconds(30)))
        return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - released).count();
    text = desktop.keystrokes().back().text;
    return ms;
}

int run(const std::string& program, int runs) {
    const std::string port = std::to_string(test::free_loopback_port());
    const std::string base = "http://127.0.0.1:" + port;
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("mirla-stream-bench-" + port);
    std::filesystem::create_directories(work);
    const std::string database = (work / "m.sqlite3").string();
    std::vector<std::string> args = {program,     "--listen", "127.0.0.1:" + port, "--database",  database,
                                     "--api-key", KEY,        "--engine",          "pocketsphinx"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ServiceProcess service;
    if (posix_spawn(&service.pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::printf("could not start %s\n", program.c_str());
        return 1;
    }
    HttpRequest health;
    health.url = base + "/healthz";
    health.timeout = std::chrono::milliseconds(500);
    if (!wait_until(
            [&] {
                const HttpResult r = http_send(health);
                return r.response && r.response->status == 200;
            },
            std::chrono::seconds(30))) {
        std::printf("the service did not get ready\n");
        return 1;
    }

    ResolvedSettings resolved;
    resolved.HOTKEY = "ctrl+shift";
    resolved.DEVICE = "MirlaGoForward";
    resolved.LANGUAGE = "en";
    resolved.ENGINE = "pocketsphinx";
    resolved.OUTPUT = "polished";
    resolved.INSERT_MODE = "paste";
    resolved.AUTO_SPACE = false;
    resolved.BASE_URL = base;
    resolved.SERVER_URL = base + "/transcribe";
    resolved.API_KEY = KEY;
    resolved.LEGACY_DIRECT = true;
    Figures streamed, whole;
    for (bool stream : {true, false}) {
        resolved.STREAM_TRANSCRIPTION = stream;
        LiveSettings settings(resolved, false);
        FakeDesktop desktop;
        PortAudioSystem audio;
        Engine engine(settings, desktop, audio);
        Figures& figures = stream ? streamed : whole;
        for (int i = 0; i < runs; ++i) {
            const double ms = dictate(desktop, figures.text);
            if (ms < 0) {
                std::printf("no text came (%s)\n", stream ? "stream" : "whole file");
                return 1;
            }
            figures.ms.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    std::filesystem::remove_all(work);
    std::printf("goforward.raw (2.8 s), built-in recogniser, loopback; %d runs per path\n", runs);
    streamed.print("stream");
    whole.print("whole file");
    return 0;
}

}  // namespace
}  // namespace mirla

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: release_to_text_bench <mirla-service> [runs per path]\n");
        return 2;
    }
    setenv("ALSA_CONFIG_PATH", MIRLA_TEST_ALSA_CONFIG_PATH, 0);
    return mirla::run(argv[1], argc > 2 ? std::atoi(argv[2]) : 10);
}
