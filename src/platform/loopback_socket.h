#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirla {

// The error text of a wait that ran out, so that a caller waiting in slices can tell it from a failure.
inline constexpr std::string_view LOOPBACK_TIME_OUT = "time-out";

// One accepted TCP connection on the loopback address. Owns the native socket; closing happens on
// destruction. Every wait is bounded by the time-out its caller gives, so a peer that stalls cannot hold
// the caller longer than that.
class LoopbackConnection {
  public:
    virtual ~LoopbackConnection() = default;
    // Waits at most `timeout` for data and stores up to `size` bytes in `buffer`. The number stored, 0 when
    // the peer has closed its side; none and `error` set on a time-out (LOOPBACK_TIME_OUT) or failure.
    // Never fails otherwise.
    virtual std::optional<std::size_t> receive(char* buffer, std::size_t size,
                                               std::chrono::milliseconds timeout, std::string& error) = 0;
    // Sends all of `bytes`, waiting at most `timeout` each time the peer's window is full. False and `error`
    // set on a time-out or failure (a peer that went away never raises a signal). Never fails otherwise.
    virtual bool send_all(std::string_view bytes, std::chrono::milliseconds timeout, std::string& error) = 0;
    // Tells the peer that nothing more will be sent, so it sees the end of the answer. Never fails.
    virtual void finish_sending() = 0;
};

// A TCP socket listening on 127.0.0.1. Owns the native socket; closing happens on destruction.
class LoopbackListener {
  public:
    // Binds 127.0.0.1:`port` (0 lets the system choose) and listens with `backlog`. No other process or
    // socket can share the port while this one holds it. Returns null and sets `error` on failure.
    static std::unique_ptr<LoopbackListener> listen(std::uint16_t port, int backlog, std::string& error);

    virtual ~LoopbackListener() = default;
    // The port actually bound.
    virtual std::uint16_t port() const = 0;
    // Waits at most `timeout` for the next connection. Null with `error` empty when none came in time, null
    // with `error` set on failure. Never fails otherwise.
    virtual std::unique_ptr<LoopbackConnection> accept(std::chrono::milliseconds timeout,
                                                       std::string& error) = 0;
};

}  // namespace mirla
