#pragma once
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/audio_system.h"

namespace mirla::test {

// An audio seam whose host APIs, devices and failures the test sets, and whose open stream the test
// feeds with blocks. Like PortAudio, closing a stream waits for a block being delivered to it.
class FakeAudioSystem final : public AudioSystem {
  public:
    // The table the enumeration answers with; set before use or under no running engine call.
    std::optional<std::vector<HostApiInfo>> apis = std::vector<HostApiInfo>{};
    std::optional<int> default_api = 0;
    std::optional<std::vector<DeviceInfo>> device_list = std::vector<DeviceInfo>{};
    std::set<int> openable;            // devices that pass the mono 16 kHz check
    std::set<int> failing_to_open;     // devices whose stream fails to open
    bool default_fails = false;        // the default input device fails to open (no device at all)
    std::optional<int> default_input;  // what default_input_device() answers
    bool start_fails = false;          // every stream fails to start
    std::string reinit_error;          // what reinitialise() reports
    // The system's devices once they differ from the list as last read (a microphone plugged in or
    // pulled out): the next reinitialise() makes them `device_list`, as PortAudio reads its list then.
    std::optional<std::vector<DeviceInfo>> system_devices;
    std::mutex closing_gate;  // a closing stream waits for it: held, no stream finishes closing

    std::string reinitialise() override;
    std::optional<std::vector<HostApiInfo>> host_apis() override { return apis; }
    std::optional<int> default_host_api() override { return default_api; }
    std::optional<std::vector<DeviceInfo>> devices() override { return device_list; }
    std::optional<int> default_input_device() override { return default_input; }
    bool supports_mono_16k_input(int device) override { return openable.count(device) > 0; }
    OpenedCapture open_capture(std::optional<int> device, BlockCallback on_block) override;

    // Delivers one block to the running stream, as the audio thread would; false when none runs.
    bool deliver(const std::vector<std::int16_t>& block);
    // The devices opened so far, none standing for the default; and the number of refreshes.
    std::vector<std::optional<int>> opened() const;
    int reinits() const;
    int open_streams() const;

  private:
    class Stream;
    mutable std::mutex mutex_;  // guards the bookkeeping below
    std::mutex delivery_;       // held while a block is delivered; a closing stream waits for it
    std::vector<std::optional<int>> opened_;
    int reinits_ = 0;
    int open_streams_ = 0;
    Stream* running_ = nullptr;
};

}  // namespace mirla::test
