#pragma once
#include "engine/audio_system.h"

namespace mirla {

// The audio seam on PortAudio. Initialises PortAudio on construction (with the ALSA and JACK chatter
// silenced) and terminates it on destruction; one per process.
class PortAudioSystem final : public AudioSystem {
  public:
    PortAudioSystem();
    ~PortAudioSystem() override;
    PortAudioSystem(const PortAudioSystem&) = delete;
    PortAudioSystem& operator=(const PortAudioSystem&) = delete;

    std::string reinitialise() override;
    std::optional<std::vector<HostApiInfo>> host_apis() override;
    std::optional<int> default_host_api() override;
    std::optional<std::vector<DeviceInfo>> devices() override;
    std::optional<int> default_input_device() override;
    bool supports_mono_16k_input(int device) override;
    OpenedCapture open_capture(std::optional<int> device, BlockCallback on_block) override;

  private:
    bool initialised_ = false;
};

}  // namespace mirla
