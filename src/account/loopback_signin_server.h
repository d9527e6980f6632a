#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/signin_connections.h"
#include "platform/loopback_socket.h"

namespace mirla {

// The one-request HTTP server on 127.0.0.1 that the browser comes back to with the sign-in code. It never
// writes to the log or the console: requests carry the code.
class LoopbackSigninServer {
  public:
    // Listens on a port the system chooses. Null and `error` set when that fails. Never fails otherwise.
    static std::unique_ptr<LoopbackSigninServer> open(std::string& error);

    std::uint16_t port() const { return listener_->port(); }

    // Waits for connections until one delivers a request, within `bounds`, reading the connections that
    // arrive meanwhile side by side, and answers that one request:
    // a GET with the sign-in page (302 to `base_url` + "/ingelogd" when its query held a code, else 200),
    // any other method with 501. The code of that GET, or none (no request in time, no code, another
    // method). Connections that send nothing, too much or no valid request line are closed unanswered.
    // Never fails.
    std::optional<std::string> answer_one(std::string_view base_url, const SigninServerBounds& bounds);

  private:
    explicit LoopbackSigninServer(std::unique_ptr<LoopbackListener> listener)
        : listener_(std::move(listener)) {}
    std::unique_ptr<LoopbackListener> listener_;
};

}  // namespace mirla
