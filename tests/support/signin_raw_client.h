#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirla::test {

// A plain TCP client on 127.0.0.1, the way any local process can talk to the loopback sign-in server.
class RawClient {
  public:
    // Connects at once, from the loopback address `source` when one is given (any of 127.0.0.0/8 is
    // this machine, so a test can play many clients); `connected()` says whether that worked.
    explicit RawClient(std::uint16_t port, const std::string& source = {});
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Sends all of `bytes`; false when the peer has gone (no signal is raised).
    bool send(std::string_view bytes);
    // Everything received until the peer closes or `timeout` passes without an end.
    std::string read_all(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // One whole answer on a kept-alive connection: its head and as many body bytes as its Content-Length
    // gives; what has arrived when the peer closes or `timeout` passes.
    std::string read_answer(std::chrono::milliseconds timeout);
    // True when the server closed the connection (an end or a reset) within `timeout`.
    bool closed_by_peer(std::chrono::milliseconds timeout);

  private:
    // Appends what arrives to `out`; true when the peer closed within `timeout`. Stops early, with false,
    // once `enough` holds for what has arrived.
    bool read_until_closed(std::string& out, std::chrono::milliseconds timeout,
                           const std::function<bool(const std::string&)>& enough = {});
    int fd_ = -1;
};

// One whole exchange: connect, send `request`, read until the server closes.
std::string raw_exchange(std::uint16_t port, std::string_view request, const std::string& source = {});

}  // namespace mirla::test
