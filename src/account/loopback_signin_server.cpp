#include "account/loopback_signin_server.h"

#include <algorithm>

#include "account/signin_answer.h"
#include "account/signin_connections.h"
#include "account/signin_request.h"

namespace mirla {
namespace {

// Connections beyond those being read wait here until one of those is done.
constexpr int BACKLOG = 8;
// How often the wait for a connection looks whether one that came earlier has brought the request.
constexpr std::chrono::milliseconds ACCEPT_SLICE{50};

SigninReply judge(const SigninRequest& request, std::string_view base_url, std::string_view state) {
    if (request.method != "GET") return {signin_refusal("501 Not Implemented"), false, std::nullopt};
    if (target_path(request.target) != "/cb") return {signin_refusal("404 Not Found"), false, std::nullopt};
    std::optional<std::string> code = signin_code(request.target);
    const std::optional<std::string> returned = query_member(request.target, "state");
    // Without a state only a code counts: an older service gives none back, and a bare request proves
    // nothing.
    if (returned ? *returned != state : !code)
        return {signin_refusal("400 Bad Request"), false, std::nullopt};
    return {signin_answer(code.has_value(), base_url), true, std::move(code)};
}

}  // namespace

std::unique_ptr<LoopbackSigninServer> LoopbackSigninServer::open(std::string& error) {
    auto listener = LoopbackListener::listen(0, BACKLOG, error);
    if (!listener) return nullptr;
    return std::unique_ptr<LoopbackSigninServer>(new LoopbackSigninServer(std::move(listener)));
}

std::optional<std::string> LoopbackSigninServer::answer_one(std::string_view base_url, std::string_view state,
                                                            const SigninServerBounds& bounds) {
    SigninConnections connections(
        bounds, [&](const SigninRequest& request) { return judge(request, base_url, state); });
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
    std::optional<std::string> code;
    if (!connections.wait_for_answer(code)) return std::nullopt;
    return code;
}

}  // namespace mirla
