/*
 * Fakes audio capture in memory: opening hands out a stream, starting it makes it the running one,
 * and a delivered block goes to that stream's callback on the caller's thread. There is one
 * running pointer, so a later start takes over from an earlier one. Streams refer back to their
 * owner, which must outlive them.
 */
#include "fakes/fake_audio_system.h"

#include <utility>

namespace mirla::test {

class FakeAudioSystem::Stream final : public CaptureStream {
  public:
    Stream(FakeAudioSystem& owner, BlockCallback on_block) : owner_(owner), on_block_(std::move(on_block)) {}
    ~Stream() override {
        // delivery_ is taken before mutex_, as in deliver(); the reverse order could deadlock the
        // two.
        std::lock_guard gate(owner_.closing_gate);
        std::lock_guard delivering(owner_.delivery_);
        std::lock_guard guard(owner_.mutex_);
        if (owner_.running_ == this) owner_.running_ = nullptr;
        --owner_.open_streams_;
    }
    std::string start() override {
        if (owner_.start_fails) return "Stream failed to start";
        std::lock_guard guard(owner_.mutex_);
        owner_.running_ = this;
        return {};
    }
    void deliver(const std::vector<std::int16_t>& block) { on_block_(block); }

  private:
    FakeAudioSystem& owner_;
    BlockCallback on_block_;
};

std::string FakeAudioSystem::reinitialise() {
    std::lock_guard guard(mutex_);
    ++reinits_;
    // The exchange leaves system_devices empty, so the change applies once, even when reinit_error
    // reports a failure.
    if (system_devices) device_list = *std::exchange(system_devices, std::nullopt);
    return reinit_error;
}

OpenedCapture FakeAudioSystem::open_capture(std::optional<int> device, BlockCallback on_block) {
    std::lock_guard guard(mutex_);
    // Recorded before the failure check, so refused opens are listed too.
    opened_.push_back(device);
    if (device ? failing_to_open.count(*device) > 0 : default_fails) return {nullptr, "Invalid device"};
    ++open_streams_;
    return {std::make_unique<Stream>(*this, std::move(on_block)), {}};
}

bool FakeAudioSystem::deliver(const std::vector<std::int16_t>& block) {
    std::lock_guard delivering(delivery_);
    Stream* target = nullptr;
    {
        // mutex_ is released before the callback runs, so the callback may call opened() or the
        // counters.
        std::lock_guard guard(mutex_);
        target = running_;
    }
    if (!target) return false;
    target->deliver(block);
    return true;
}

std::vector<std::optional<int>> FakeAudioSystem::opened() const {
    std::lock_guard guard(mutex_);
    return opened_;
}

int FakeAudioSystem::reinits() const {
    std::lock_guard guard(mutex_);
    return reinits_;
}

int FakeAudioSystem::open_streams() const {
    std::lock_guard guard(mutex_);
    return open_streams_;
}

}  // namespace mirla::test
