#pragma once
#include <mutex>
#include <optional>
#include <string>

namespace mirla {

// The signed-in user's e-mail address as the latest fetch, sign-in or sign-out left it. Fetch workers are
// detached and may finish after the pill is gone, so they share this box rather than the pill. Safe from any
// thread.
class EmailBox {
  public:
    std::optional<std::string> address() const {
        std::lock_guard lock(mutex_);
        return address_;
    }
    // An address found, or none after a sign-out; from any thread.
    void store(std::optional<std::string> address) {
        std::lock_guard lock(mutex_);
        address_ = std::move(address);
    }
    // Called before one of the pill's fetch workers starts, and by that worker with its result.
    void fetch_started() {
        std::lock_guard lock(mutex_);
        ++in_flight_;
    }
    void fetch_finished(std::optional<std::string> address) {
        std::lock_guard lock(mutex_);
        address_ = std::move(address);
        --in_flight_;
    }
    // Called instead of `fetch_finished` when the worker could not be started; the address stays.
    void fetch_abandoned() {
        std::lock_guard lock(mutex_);
        --in_flight_;
    }
    // The pill's fetch workers that have not finished yet.
    int fetches_in_flight() const {
        std::lock_guard lock(mutex_);
        return in_flight_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> address_;
    int in_flight_ = 0;
};

}  // namespace mirla
