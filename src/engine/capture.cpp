#include <cmath>

#include "core/log.h"
#include "engine/device_resolution.h"
#include "engine/engine.h"
#include "engine/live_stream.h"

namespace mirla {

std::string Engine::_open_stream() {
    _close_stream();
    const std::string preference = settings_.device();  // read first: the audio lock nests no other lock
    std::unique_lock audio_lock(_audio_lock());
    _reinit_audio(audio_);
    const std::optional<int> device = resolve_device(audio_, preference);
    const BlockCallback on_block = [this](std::span<const std::int16_t> block) { _audio_cb(block); };
    OpenedCapture opened = audio_.open_capture(device, on_block);
    if (!opened.stream && device) {
        log_line("[!] mic " + std::to_string(*device) + " faalde (" + opened.error +
                 "); terug naar standaardmic");
        opened = audio_.open_capture(std::nullopt, on_block);
    }
    if (!opened.stream) return opened.error.empty() ? "onbekende fout" : opened.error;
    stream = std::move(opened.stream);
    stream_open_ = true;
    audio_lock.unlock();
    return stream->start();
}

void Engine::_close_stream() {
    background_close.wait();
    stream.reset();  // stops and closes; errors of either are ignored by the stream itself
    stream_open_ = false;
}

void Engine::_close_stream_later() {
    if (stream) background_close.close(std::move(stream), stream_open_);
}

void Engine::_audio_cb(std::span<const std::int16_t> block) {
    double sum = 0.0;
    for (const std::int16_t s : block) sum += static_cast<double>(s) * s;
    const double rms = block.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(block.size()));
    level_ = std::min(1.0, rms / LEVEL_SCALE);
    if (!recording) return;
    std::vector<std::int16_t> copy(block.begin(), block.end());
    std::shared_ptr<LiveStream> streaming;
    {
        // Read again under the lock: once `_finish` has cleared it and taken the lock, no block of the
        // recording is still on its way, so the blocks can be taken without waiting for the stream.
        std::lock_guard guard(lock);
        if (!recording) return;
        frames.push_back(std::move(copy));
        streaming = live;
    }
    // Outside the lock, which nests no other; a block that comes after the release is already in what
    // the release hands the stream.
    if (streaming) streaming->feed(block);
}

}  // namespace mirla
