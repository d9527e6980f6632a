#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "account/signin_request.h"
#include "platform/loopback_socket.h"

namespace mirla {

// How long and how much the loopback sign-in server takes from whoever connects.
struct SigninServerBounds {
    // The wait for the browser to come back.
    std::chrono::milliseconds connection_wait{std::chrono::seconds(180)};
    // Per connection: the wait for its whole request line and headers, and their largest size. A
    // connection that does not deliver them within both is dropped unanswered and the server waits on.
    std::chrono::milliseconds request_wait{std::chrono::seconds(10)};
    std::size_t request_limit = 64 * 1024;
    // How many connections are read at once; further ones wait until one of those is done.
    std::size_t connection_limit = 8;
};

// What the server sends back to one request, and whether that request ends the wait.
struct SigninReply {
    std::string bytes;  // the whole answer
    // False for a refusal: the connection is answered and closed, and the wait goes on.
    bool ends_wait = false;
    // The sign-in code that a request which ends the wait brought, if any.
    std::optional<std::string> code;
};

// The connections of one sign-in, read side by side: a browser opens connections ahead of need that may
// send nothing for as long as the request wait, and the connection that brings the request must not
// queue behind them. Each connection is read on a thread of its own, at most `connection_limit` at a
// time; every valid request line gets its reply, and the first whose reply ends the wait is the one
// answered; connections without a valid request line, or still read by then, are closed unanswered.
// Every thread ends, and every connection closes, before the destructor returns. Never fails.
class SigninConnections {
  public:
    // Judges one request. Called on the thread of the connection that brought it, possibly on several
    // at once, so it must not touch shared state.
    using Answerer = std::function<SigninReply(const SigninRequest& request)>;

    SigninConnections(const SigninServerBounds& bounds, Answerer answer);
    ~SigninConnections();
    SigninConnections(const SigninConnections&) = delete;
    SigninConnections& operator=(const SigninConnections&) = delete;

    // Waits while `connection_limit` connections are being read. The time left until `until` once there
    // is room for another one; zero once a request is being answered or when `until` passed.
    std::chrono::milliseconds wait_for_room(std::chrono::steady_clock::time_point until);
    // Reads `connection` and answers it when it brings the first request: on a thread of its own, or on
    // the caller's when the system gives no thread.
    void serve(std::unique_ptr<LoopbackConnection> connection);
    // Waits until a request that ends the wait has been answered or no connection is being read any more.
    // True when one was, with its code in `code`.
    bool wait_for_answer(std::optional<std::string>& code);

  private:
    struct Reader {
        std::unique_ptr<LoopbackConnection> connection;  // closed by its reader before it is done
        std::thread thread;
        bool done = false;
    };
    void read(Reader& reader);
    std::optional<std::string> read_head(LoopbackConnection& connection);
    void answer_and_close(LoopbackConnection& connection, std::string_view answer);
    bool claim_answer();
    bool stopping();
    void join_done();  // with mutex_ not held

    const SigninServerBounds bounds_;
    const Answerer answer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Reader> readers_;  // a list: each thread keeps a pointer to its own entry
    std::size_t reading_ = 0;
    bool answering_ = false;
    bool answered_ = false;
    std::optional<std::string> code_;
    bool stop_ = false;
};

}  // namespace mirla
