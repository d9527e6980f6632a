/*
 * Carries audio capture and device queries over to PortAudio. Opening a capture creates an object
 * that owns one stream; after its start(), PortAudio calls on_audio with each block, which goes
 * straight to the caller's callback until the object is destroyed. Device numbers are PortAudio's
 * own global indices throughout, and they hold only until the library is initialised again.
 * Failures come back as an error text, an empty optional or false.
 */
#include "engine/portaudio_system.h"

#include <portaudio.h>

#include "core/log.h"
#include "engine/device_name.h"
#include "platform/audio_chatter.h"

namespace mirla {
namespace {

// Block size of the capture stream: 8 ms at 16 kHz. The first block of a recording and the end of the
// stream at release each wait up to one block, so a short block keeps both quick.
constexpr unsigned long FRAMES_PER_BLOCK = 128;

PaStreamParameters mono_input(PaDeviceIndex device) {
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = CHANNELS;
    p.sampleFormat = paInt16;
    // The range check keeps an index such as -1 (paNoDevice) away from the lookup; the latency is
    // then 0 and PortAudio itself rejects the device when the parameters are used.
    const PaDeviceInfo* info =
        device >= 0 && device < Pa_GetDeviceCount() ? Pa_GetDeviceInfo(device) : nullptr;
    p.suggestedLatency = info ? info->defaultLowInputLatency : 0.0;
    return p;
}

class PortAudioCapture final : public CaptureStream {
  public:
    explicit PortAudioCapture(BlockCallback on_block) : on_block_(std::move(on_block)) {}
    // Stopping first means no callback is running any more when `on_block_` is destroyed after
    // this body. `stream_` is null when open() failed, and then there is nothing to close.
    ~PortAudioCapture() override {
        if (!stream_) return;
        Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
    }
    PortAudioCapture(const PortAudioCapture&) = delete;
    PortAudioCapture& operator=(const PortAudioCapture&) = delete;

    PaError open(PaDeviceIndex device) {
        const PaStreamParameters in = mono_input(device);
        PaStream* opened = nullptr;
        // PortAudio keeps `this` as the callback's user data, so the object must stay at one
        // address while the stream exists; copying is deleted for that reason too.
        const PaError err = Pa_OpenStream(&opened, &in, nullptr, SAMPLE_RATE, FRAMES_PER_BLOCK, paNoFlag,
                                          &PortAudioCapture::on_audio, this);
        if (err == paNoError) stream_ = opened;
        return err;
    }

    std::string start() override {
        const PaError err = Pa_StartStream(stream_);
        return err == paNoError ? std::string() : Pa_GetErrorText(err);
    }

  private:
    static int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self) {
        // PortAudio may pass a null input pointer; such a block is dropped and the stream goes on.
        if (input)
            static_cast<PortAudioCapture*>(self)->on_block_(
                std::span<const std::int16_t>(static_cast<const std::int16_t*>(input), frames));
        return paContinue;
    }

    BlockCallback on_block_;
    PaStream* stream_ = nullptr;
};

}  // namespace

PortAudioSystem::PortAudioSystem() {
    silence_audio_library_chatter();
    const PaError err = Pa_Initialize();
    initialised_ = err == paNoError;
    if (!initialised_) log_line(std::string("[!] audio-init faalde: ") + Pa_GetErrorText(err));
}

PortAudioSystem::~PortAudioSystem() {
    if (initialised_) Pa_Terminate();
}

// PortAudio lists the devices when it initialises, so a restart is what makes newly attached ones
// visible. No capture may be alive during the call, because Pa_Terminate closes open streams and
// would leave `stream_` dangling. An error from terminating is returned even when the new start
// succeeds.
std::string PortAudioSystem::reinitialise() {
    std::string error;
    if (initialised_) {
        initialised_ = false;
        if (const PaError err = Pa_Terminate(); err != paNoError) error = Pa_GetErrorText(err);
    }
    const PaError err = Pa_Initialize();
    initialised_ = err == paNoError;
    if (!initialised_ && error.empty()) error = Pa_GetErrorText(err);
    return error;
}

std::optional<std::vector<HostApiInfo>> PortAudioSystem::host_apis() {
    const PaHostApiIndex count = Pa_GetHostApiCount();
    if (count < 0) return std::nullopt;
    std::vector<HostApiInfo> apis;
    for (PaHostApiIndex a = 0; a < count; ++a) {
        const PaHostApiInfo* info = Pa_GetHostApiInfo(a);
        // One unreadable entry discards the whole list, so that an API's position in it stays its
        // PortAudio index.
        if (!info) return std::nullopt;
        HostApiInfo api{device_name_text(info->name), {}};
        for (int i = 0; i < info->deviceCount; ++i) {
            // `i` counts within this host API; the other calls need the global device index, and a
            // negative result is an error code.
            const PaDeviceIndex d = Pa_HostApiDeviceIndexToDeviceIndex(a, i);
            if (d >= 0) api.devices.push_back(d);
        }
        apis.push_back(std::move(api));
    }
    return apis;
}

std::optional<int> PortAudioSystem::default_host_api() {
    const PaHostApiIndex def = Pa_GetDefaultHostApi();
    if (def < 0) return std::nullopt;
    return def;
}

std::optional<std::vector<DeviceInfo>> PortAudioSystem::devices() {
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) return std::nullopt;
    std::vector<DeviceInfo> devices;
    for (PaDeviceIndex d = 0; d < count; ++d) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
        // Skipping the entry instead would shift every later device, as the position in the list
        // is the device index.
        if (!info) return std::nullopt;
        devices.push_back({device_name_text(info->name), info->maxInputChannels});
    }
    return devices;
}

std::optional<int> PortAudioSystem::default_input_device() {
    const PaDeviceIndex def = Pa_GetDefaultInputDevice();
    if (def < 0) return std::nullopt;  // paNoDevice, or an error code while uninitialised
    return def;
}

bool PortAudioSystem::supports_mono_16k_input(int device) {
    // While PortAudio is not initialised the count is a negative error code, so every index is
    // refused here.
    if (device < 0 || device >= Pa_GetDeviceCount()) return false;
    const PaStreamParameters in = mono_input(device);
    return Pa_IsFormatSupported(&in, nullptr, SAMPLE_RATE) == paFormatIsSupported;
}

OpenedCapture PortAudioSystem::open_capture(std::optional<int> device, BlockCallback on_block) {
    auto capture = std::make_unique<PortAudioCapture>(std::move(on_block));
    // Without a default device this passes -1, and the open fails with PortAudio's error text.
    const PaError err = capture->open(device ? *device : Pa_GetDefaultInputDevice());
    if (err != paNoError) return {nullptr, Pa_GetErrorText(err)};
    // Moving the pointer leaves the object where it is, so the address PortAudio holds stays good.
    // The stream is open but silent until start().
    return {std::move(capture), {}};
}

}  // namespace mirla
