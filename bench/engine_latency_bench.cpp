// Hotkey press to first captured block, and release to hand-over, against the test microphone: the
// median of 20 runs of the whole path through the engine, and of each step on its own.
// Run: <build>/bench/engine_latency_bench [device]   (default device "MirlaStrict16k")
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/device_resolution.h"
#include "engine/engine.h"
#include "engine/engine_test_access.h"
#include "engine/portaudio_system.h"
#include "platform/fake/fake_desktop.h"

namespace mirla {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int RUNS = 20;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Figures {
    std::vector<double> values;
    void print(const char* what) {
        std::sort(values.begin(), values.end());
        const double median = (values[values.size() / 2] + values[(values.size() - 1) / 2]) / 2;
        std::printf("%-44s median %8.2f ms   min %8.2f   max %8.2f   (%zu runs)\n", what, median,
                    values.front(), values.back(), values.size());
    }
};

void wait_until(const std::function<bool()>& condition) {
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (!condition() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// The whole path, through the engine and its listener callbacks.
void end_to_end(const std::string& device) {
    FakeDesktop desktop;
    PortAudioSystem audio;
    ResolvedSettings resolved;
    resolved.HOTKEY = "ctrl+shift";
    resolved.DEVICE = device;
    LiveSettings settings(resolved, false);
    std::atomic<Clock::rep> handed_at{0};
    Engine engine(settings, desktop, audio, wall_clock_seconds,
                  [&](std::vector<std::int16_t>, std::string, std::shared_ptr<LiveStream>) {
                      handed_at = Clock::now().time_since_epoch().count();
                  });
    Figures press, release;
    for (int run = 0; run < RUNS; ++run) {
        desktop.press(KeyId::LeftCtrl);
        const auto pressed = Clock::now();
        desktop.press(KeyId::LeftShift);
        wait_until([&] { return EngineTestAccess::frame_count(engine) != 0; });
        press.values.push_back(ms_since(pressed));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        handed_at = 0;
        const auto released = Clock::now();
        desktop.release(KeyId::LeftShift);
        wait_until([&] { return handed_at != 0; });
        release.values.push_back(std::chrono::duration<double, std::milli>(
                                     Clock::time_point(Clock::duration(handed_at.load())) - released)
                                     .count());
        desktop.release(KeyId::LeftCtrl);
        // A moment between two dictations, as a user leaves; a press at once after a release would also
        // wait for the released stream to finish closing.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    press.print("press -> first captured block (engine)");
    release.print("release -> hand-over (engine)");
}

// The same steps one by one, to see where the time goes.
void steps(const std::string& device) {
    PortAudioSystem audio;
    Figures reinit, resolve, open, start, first_block, close;
    for (int run = 0; run < RUNS; ++run) {
        std::unique_lock lock(_audio_lock());
        auto t = Clock::now();
        _reinit_audio(audio);
        reinit.values.push_back(ms_since(t));
        t = Clock::now();
        const std::optional<int> index = resolve_device(audio, device);
        resolve.values.push_back(ms_since(t));
        std::atomic<bool> got_block{false};
        t = Clock::now();
        OpenedCapture opened =
            audio.open_capture(index, [&](std::span<const std::int16_t>) { got_block = true; });
        open.values.push_back(ms_since(t));
        lock.unlock();
        if (!opened.stream) {
            std::printf("could not open %s: %s\n", device.c_str(), opened.error.c_str());
            return;
        }
        t = Clock::now();
        opened.stream->start();
        start.values.push_back(ms_since(t));
        wait_until([&] { return got_block.load(); });
        first_block.values.push_back(ms_since(t));
        t = Clock::now();
        opened.stream.reset();
        close.values.push_back(ms_since(t));
    }
    reinit.print("  device-list refresh (Pa_Terminate+Initialize)");
    resolve.print("  resolve_device");
    open.print("  Pa_OpenStream");
    start.print("  Pa_StartStream");
    first_block.print("  start -> first block callback");
    close.print("  stop and close (at release)");
}

}  // namespace
}  // namespace mirla

int main(int argc, char** argv) {
    // The test microphone's devices, unless the caller points ALSA elsewhere.
    setenv("ALSA_CONFIG_PATH", MIRLA_TEST_ALSA_CONFIG_PATH, 0);
    const std::string device = argc > 1 ? argv[1] : "MirlaStrict16k";
    std::printf("device \"%s\", ALSA_CONFIG_PATH=%s\n", device.c_str(), std::getenv("ALSA_CONFIG_PATH"));
    mirla::end_to_end(device);
    mirla::steps(device);
    return 0;
}
