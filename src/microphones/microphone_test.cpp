/*
 * Records a short test from the preferred microphone, takes its loudest sample and words that as a
 * verdict. record() opens a capture whose callback fills a shared TestRecording, then waits until
 * that is full or the deadline passes. _record_test_peak() turns a failure into a log line and a
 * negative peak, for which _mic_verdict() has its own message. The audio lock is held for the
 * whole recording, so tests run one after another.
 */
#include "microphones/microphone_test.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "engine/device_resolution.h"

namespace mirla {
namespace {

// Filled on the audio library's thread; shared with its callback so that a block arriving while the
// stream closes never writes into a recording that is gone.
struct TestRecording {
    // Guards `samples`, which the callback fills while record() waits on `full`.
    std::mutex mutex;
    std::condition_variable full;
    std::vector<std::int16_t> samples;

    void append(std::span<const std::int16_t> block) {
        std::lock_guard guard(mutex);
        // Does not wrap below zero, as no append goes past TEST_FRAMES; the surplus of the last
        // block is dropped.
        const std::size_t room = TEST_FRAMES - samples.size();
        samples.insert(samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(std::min(room, block.size())));
        if (samples.size() == TEST_FRAMES) full.notify_all();
    }
};

// The peak of a whole test recording, or the reason there is none.
struct Outcome {
    // Negative means failure; a real peak lies between 0 and 32768.
    double peak = -1.0;
    std::string error;
};

Outcome record(AudioSystem& audio, const std::atomic<bool>& stream_open, const std::string& preference,
               std::chrono::milliseconds deadline) {
    std::lock_guard lock(_audio_lock());
    // Refreshing the list would pull the engine's open stream away from under it.
    if (!stream_open.load()) _reinit_audio(audio);
    const std::optional<int> device = resolve_device(audio, preference);
    const auto recording = std::make_shared<TestRecording>();
    OpenedCapture opened = audio.open_capture(
        device, [recording](std::span<const std::int16_t> block) { recording->append(block); });
    if (!opened.stream) return {-1.0, opened.error.empty() ? "onbekende fout" : opened.error};
    if (std::string error = opened.stream->start(); !error.empty()) return {-1.0, error};
    std::unique_lock wait(recording->mutex);
    // The predicate also covers a recording that was full before the wait began, whose
    // notification would otherwise be missed.
    const bool complete =
        recording->full.wait_for(wait, deadline, [&] { return recording->samples.size() == TEST_FRAMES; });
    const std::vector<std::int16_t> samples = std::move(recording->samples);
    // Released before the stream closes: if closing waits for a callback that is itself waiting
    // for this mutex, neither could go on.
    wait.unlock();
    opened.stream.reset();
    if (!complete)
        return {-1.0, "opname niet compleet (" + std::to_string(samples.size()) + " van " +
                          std::to_string(TEST_FRAMES) + " samples)"};
    return {_peak_of(samples), {}};
}

}  // namespace

double _record_test_peak(AudioSystem& audio, const std::atomic<bool>& stream_open,
                         const std::string& preference, std::chrono::milliseconds deadline) {
    Outcome outcome;
    try {
        outcome = record(audio, stream_open, preference, deadline);
    } catch (const std::exception& e) {
        outcome = {-1.0, e.what()};
    }
    if (outcome.peak < 0) log_line("[!] microfoontest faalde: " + outcome.error);
    return outcome.peak;
}

double _peak_of(std::span<const std::int16_t> samples) {
    int peak = 0;
    // Widened to int first, as the magnitude of -32768 does not fit a signed 16-bit sample;
    // without samples the peak stays 0.
    for (const std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return static_cast<double>(peak);
}

std::string _mic_verdict(double peak) {
    if (peak < 0) return "Kon de microfoon niet openen. Kies een andere microfoon in het menu.";
    if (peak < 400)
        return "Bijna geen geluid opgevangen. Staat de juiste microfoon aan? Kies er eventueel een andere.";
    if (peak > 30000)
        return "Geluid komt erg hard binnen (kans op vervorming). Zet de microfoon wat zachter.";
    // Only peaks from 400 to 30000 get here, which gives 1% to 91%: for 16000, 16000 / 32767 * 100
    // is 48.8, cut to 48.
    const int percent = std::min(100, static_cast<int>(peak / 32767.0 * 100));
    return "Microfoon werkt goed. Niveau ongeveer " + std::to_string(percent) + "%.";
}

}  // namespace mirla
