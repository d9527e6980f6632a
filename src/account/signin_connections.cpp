#include "account/signin_connections.h"

#include <algorithm>
#include <system_error>

namespace mirla {
namespace {

using Clock = std::chrono::steady_clock;

// How often a reader that waits for bytes looks whether another connection has brought the request.
constexpr std::chrono::milliseconds STOP_SLICE{50};
// After the answer: how long, and how much, the server still reads of what the peer sends, so that
// closing over unread bytes does not reset the connection before the browser has read the page.
constexpr std::chrono::milliseconds DRAIN_WAIT{1000};
constexpr std::size_t DRAIN_LIMIT = 64 * 1024;

std::chrono::milliseconds left_until(Clock::time_point deadline) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
}

}  // namespace

SigninConnections::SigninConnections(const SigninServerBounds& bounds, Answerer answer)
    : bounds_(bounds), answer_(std::move(answer)) {}

SigninConnections::~SigninConnections() {
    std::list<Reader> all;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        all.swap(readers_);  // the entries stay where their threads point
    }
    for (Reader& reader : all)
        if (reader.thread.joinable()) reader.thread.join();
}

std::chrono::milliseconds SigninConnections::wait_for_room(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    const std::size_t limit = std::max<std::size_t>(bounds_.connection_limit, 1);
    if (!changed_.wait_until(lock, until, [&] { return answering_ || reading_ < limit; }) || answering_)
        return std::chrono::milliseconds(0);
    return left_until(until);
}

void SigninConnections::serve(std::unique_ptr<LoopbackConnection> connection) {
    join_done();
    std::unique_lock lock(mutex_);
    ++reading_;
    Reader& reader = readers_.emplace_back();
    reader.connection = std::move(connection);
    try {
        reader.thread = std::thread([this, &reader] { read(reader); });
        return;
    } catch (const std::system_error&) {
        // The system gives no thread: this connection is read here, one at a time as the others wait.
    }
    lock.unlock();
    read(reader);
    join_done();
}

bool SigninConnections::wait_for_answer(std::optional<std::string>& code) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return answered_ || reading_ == 0; });
    code = code_;
    return answered_;
}

void SigninConnections::read(Reader& reader) {
    LoopbackConnection& connection = *reader.connection;
    const auto head = read_head(connection);
    const auto request = head ? parse_request_line(*head) : std::nullopt;
    std::optional<SigninReply> reply;
    if (request) reply = answer_(*request);
    const bool answering = reply && reply->ends_wait && claim_answer();
    if (reply && (answering || !reply->ends_wait)) answer_and_close(connection, reply->bytes);
    // Closed before its place is free, so a waiting connection never meets it still open.
    reader.connection.reset();
    {
        std::lock_guard lock(mutex_);
        reader.done = true;
        --reading_;
        if (answering) {
            answered_ = true;
            code_ = std::move(reply->code);
        }
    }
    changed_.notify_all();
}

// The request line and headers, once complete within the bounds; none otherwise, and none as soon as
// another connection is being answered.
std::optional<std::string> SigninConnections::read_head(LoopbackConnection& connection) {
    const auto deadline = Clock::now() + bounds_.request_wait;
    std::string received;
    char buffer[4096];
    while (received.size() < bounds_.request_limit && !stopping()) {
        const auto left = left_until(deadline);
        if (left.count() == 0) return std::nullopt;
        const std::size_t room = std::min(sizeof buffer, bounds_.request_limit - received.size());
        std::string error;
        const auto n = connection.receive(buffer, room, std::min(left, STOP_SLICE), error);
        if (!n && error == LOOPBACK_TIME_OUT) continue;
        if (!n || *n == 0) return std::nullopt;
        // The empty line can only end in the new bytes or the three before them.
        const std::size_t from = received.size() >= 3 ? received.size() - 3 : 0;
        received.append(buffer, *n);
        if (const auto end = request_head_end(std::string_view(received).substr(from)))
            return received.substr(0, from + *end);
    }
    return std::nullopt;
}

void SigninConnections::answer_and_close(LoopbackConnection& connection, std::string_view answer) {
    std::string error;
    if (!connection.send_all(answer, bounds_.request_wait, error)) return;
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

bool SigninConnections::claim_answer() {
    std::lock_guard lock(mutex_);
    if (answering_ || stop_) return false;
    answering_ = true;
    changed_.notify_all();
    return true;
}

bool SigninConnections::stopping() {
    std::lock_guard lock(mutex_);
    return answering_ || stop_;
}

void SigninConnections::join_done() {
    std::list<Reader> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = readers_.begin(); it != readers_.end();) {
            const auto next = std::next(it);
            if (it->done) done.splice(done.end(), readers_, it);
            it = next;
        }
    }
    for (Reader& reader : done)
        if (reader.thread.joinable()) reader.thread.join();
}

}  // namespace mirla
