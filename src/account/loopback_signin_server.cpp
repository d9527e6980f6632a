#include "account/loopback_signin_server.h"

#include <algorithm>

#include "account/signin_answer.h"
#include "account/signin_request.h"

namespace mirla {
namespace {

using Clock = std::chrono::steady_clock;

// Room for a few connections a browser opens ahead of need; they wait until the one before is done.
constexpr int BACKLOG = 8;
// After the answer: how long, and how much, the server still reads of what the peer sends, so that
// closing over unread bytes does not reset the connection before the browser has read the page.
constexpr std::chrono::milliseconds DRAIN_WAIT{1000};
constexpr std::size_t DRAIN_LIMIT = 64 * 1024;

std::chrono::milliseconds left_until(Clock::time_point deadline) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
}

// The request line and headers, once complete within the bounds; none otherwise.
std::optional<std::string> read_head(LoopbackConnection& connection, const SigninServerBounds& bounds) {
    const auto deadline = Clock::now() + bounds.request_wait;
    std::string received;
    char buffer[4096];
    std::string error;
    while (received.size() < bounds.request_limit) {
        const std::size_t room = std::min(sizeof buffer, bounds.request_limit - received.size());
        const auto n = connection.receive(buffer, room, left_until(deadline), error);
        if (!n || *n == 0) return std::nullopt;
        // The empty line can only end in the new bytes or the three before them.
        const std::size_t from = received.size() >= 3 ? received.size() - 3 : 0;
        received.append(buffer, *n);
        if (const auto end = request_head_end(std::string_view(received).substr(from)))
            return received.substr(0, from + *end);
    }
    return std::nullopt;
}

void answer_and_close(LoopbackConnection& connection, std::string_view answer,
                      const SigninServerBounds& bounds) {
    std::string error;
    if (!connection.send_all(answer, bounds.request_wait, error)) return;
    connection.finish_sending();
    const auto deadline = Clock::now() + DRAIN_WAIT;
    char buffer[4096];
    std::size_t drained = 0;
    while (drained < DRAIN_LIMIT) {
        const auto n = connection.receive(buffer, sizeof buffer, left_until(deadline), error);
        if (!n || *n == 0) return;
        drained += *n;
    }
}

}  // namespace

std::unique_ptr<LoopbackSigninServer> LoopbackSigninServer::open(std::string& error) {
    auto listener = LoopbackListener::listen(0, BACKLOG, error);
    if (!listener) return nullptr;
    return std::unique_ptr<LoopbackSigninServer>(new LoopbackSigninServer(std::move(listener)));
}

std::optional<std::string> LoopbackSigninServer::answer_one(std::string_view base_url,
                                                            const SigninServerBounds& bounds) {
    const auto deadline = Clock::now() + bounds.connection_wait;
    for (;;) {
        const auto left = left_until(deadline);
        if (left.count() == 0) return std::nullopt;
        std::string error;
        const auto connection = listener_->accept(left, error);
        if (!connection) return std::nullopt;

        const auto head = read_head(*connection, bounds);
        if (!head) continue;
        const auto request = parse_request_line(*head);
        if (!request) continue;
        if (request->method != "GET") {
            answer_and_close(*connection, signin_refusal(), bounds);
            return std::nullopt;
        }
        auto code = signin_code(request->target);
        answer_and_close(*connection, signin_answer(code.has_value(), base_url), bounds);
        return code;
    }
}

}  // namespace mirla
