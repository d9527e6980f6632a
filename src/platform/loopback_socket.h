#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace mirla {

// A TCP socket listening on 127.0.0.1. Owns the native socket; closing happens on destruction.
class LoopbackListener {
  public:
    // Binds 127.0.0.1:`port` (0 lets the system choose) and listens with `backlog`. No other process or
    // socket can share the port while this one holds it. Returns null and sets `error` on failure.
    static std::unique_ptr<LoopbackListener> listen(std::uint16_t port, int backlog, std::string& error);

    virtual ~LoopbackListener() = default;
    // The port actually bound.
    virtual std::uint16_t port() const = 0;
};

}  // namespace mirla
