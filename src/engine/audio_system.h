#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirla {

inline constexpr int SAMPLE_RATE = 16000;
inline constexpr int CHANNELS = 1;

// One host API as the audio library lists it: its name and its devices as process-wide indices, in the
// host API's own order.
struct HostApiInfo {
    std::string name;
    std::vector<int> devices;
};

// One device, by its process-wide index.
struct DeviceInfo {
    std::string name;
    int max_input_channels = 0;
};

// Called on the audio library's own thread with every block of captured samples.
using BlockCallback = std::function<void(std::span<const std::int16_t> block)>;

// A running or opened capture stream; destroying it stops and closes it, ignoring errors.
class CaptureStream {
  public:
    virtual ~CaptureStream() = default;
    // Starts delivering blocks; empty on success, else the library's error text.
    virtual std::string start() = 0;
};

struct OpenedCapture {
    std::unique_ptr<CaptureStream> stream;  // null when opening failed
    std::string error;                      // the library's error text when it failed
};

// The thin seam over the audio library (PortAudio in the product): enumeration, the format check and
// the capture stream. The rules built on it (preferred host API, name matching, fallback) live in the
// engine. Every call except open_capture's callback runs under the audio lock.
class AudioSystem {
  public:
    virtual ~AudioSystem() = default;
    // Terminates and initialises the library so that it reads the device list afresh; empty on
    // success, else the first error's text.
    virtual std::string reinitialise() = 0;
    // The host APIs, or none when they cannot be enumerated.
    virtual std::optional<std::vector<HostApiInfo>> host_apis() = 0;
    // Index into host_apis() of the default host API, or none when that lookup fails.
    virtual std::optional<int> default_host_api() = 0;
    // Every device by process-wide index, or none when they cannot be enumerated.
    virtual std::optional<std::vector<DeviceInfo>> devices() = 0;
    // The system's default input device, or none when there is none.
    virtual std::optional<int> default_input_device() = 0;
    // Whether mono 16-bit input at SAMPLE_RATE can be opened on the device; no for an invalid index.
    virtual bool supports_mono_16k_input(int device) = 0;
    // Opens (does not start) a mono 16-bit input stream at SAMPLE_RATE on `device`, or on the system's
    // default input device when none.
    virtual OpenedCapture open_capture(std::optional<int> device, BlockCallback on_block) = 0;
};

}  // namespace mirla
