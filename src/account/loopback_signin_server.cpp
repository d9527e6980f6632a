#include "account/loopback_signin_server.h"

#include <algorithm>

#include "account/signin_answer.h"
#include "account/signin_connections.h"

namespace mirla {
namespace {

// Connections beyond those being read wait here until one of those is done.
constexpr int BACKLOG = 8;
// How often the wait for a connection looks whether one that came earlier has brought the request.
constexpr std::chrono::milliseconds ACCEPT_SLICE{50};

}  // namespace

std::unique_ptr<LoopbackSigninServer> LoopbackSigninServer::open(std::string& error) {
    auto listener = LoopbackListener::listen(0, BACKLOG, error);
    if (!listener) return nullptr;
    return std::unique_ptr<LoopbackSigninServer>(new LoopbackSigninServer(std::move(listener)));
}

std::optional<std::string> LoopbackSigninServer::answer_one(std::string_view base_url,
                                                            const SigninServerBounds& bounds) {
    std::optional<std::string> code;
    SigninConnections connections(bounds, [&](const SigninRequest& request) {
        if (request.method != "GET") return std::string(signin_refusal());
        code = signin_code(request.target);
        return signin_answer(code.has_value(), base_url);
    });
    const auto deadline = std::chrono::steady_clock::now() + bounds.connection_wait;
    for (auto left = connections.wait_for_room(deadline); left.count() > 0;
         left = connections.wait_for_room(deadline)) {
        std::string error;
        auto connection = listener_->accept(std::min(left, ACCEPT_SLICE), error);
        if (connection)
            connections.serve(std::move(connection));
        else if (!error.empty())
            break;  // the listener failed: only the connections already taken may still bring the request
    }
    // A connection taken before the deadline still has its own request wait.
    if (!connections.wait_for_answer()) return std::nullopt;
    return code;
}

}  // namespace mirla
