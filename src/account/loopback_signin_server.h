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

    // Waits, within `bounds`, for the browser's return: a GET of /cb whose query member "state" is `state`,
    // or that has no "state" but a code (a service that does not hand the state back), reading the
    // connections that arrive meanwhile side by side. That request is answered with the sign-in page (302
    // to `base_url` + "/ingelogd" when its query held a code, else 200) and ends the wait. Any other request
    // (another method, another path, another state) gets a refusal page and the wait goes on, so a page
    // that sends the browser here first cannot end the sign-in. The code of the return, or none (no return
    // in time, no code). Connections that send nothing, too much or no valid request line are closed
    // unanswered. Never fails.
    std::optional<std::string> answer_one(std::string_view base_url, std::string_view state,
                                          const SigninServerBounds& bounds);

  private:
    explicit LoopbackSigninServer(std::unique_ptr<LoopbackListener> listener)
        : listener_(std::move(listener)) {}
    std::unique_ptr<LoopbackListener> listener_;
};

}  // namespace mirla
