#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirla::test {

// A TCP relay on 127.0.0.1 in front of a loopback service: each connection passes through to the service
// unchanged, except a request whose request line begins with `matched_line` (as "POST /transcribe/stream "),
// which meets the relay's rule: what a network or a service without the route does to that request. Every
// wait is bounded; stopping (the destructor) ends every connection at once.
class LoopbackRelay {
  public:
    // Throws std::runtime_error when it cannot listen.
    LoopbackRelay(std::uint16_t service_port, std::string matched_line);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }

    // The rule for matched requests from now on.
    // Passed through like any other (the default).
    void pass();
    // Answered with `status` and the JSON `body` right after the request's head; the rest of the body is
    // read and dropped until the client ends, as a server that refuses a head does.
    void answer_at_head(int status, std::string body);
    // Passed through until `body_bytes` of the body (chunk framing counted) have gone to the service, then
    // both connections are broken (reset).
    void cut_after(std::size_t body_bytes);
    // Read and dropped, never answered: the client's time-out must end it.
    void hold();

    // Stops listening, so that connections are refused; `come_back` listens on the same port again.
    void go_down();
    void come_back();

    // Matched requests seen so far.
    int matched() const { return matched_.load(); }
    // What each matched request's client sent so far, head and raw body (chunk framing included), oldest
    // first.
    std::vector<std::string> matched_bytes() const;

  private:
    enum class Rule { pass, answer, cut, hold };
    struct Plan {
        Rule rule = Rule::pass;
        int status = 0;
        std::string body;
        std::size_t cut_after = 0;
    };
    void listen_now();
    void accept_loop();
    void serve(int client);
    // Copies both ways until either side ends; with `limit`, breaks both once that many body bytes went
    // from the client to the service. What the client sends is added to `matched_bytes_[record]` when set.
    void pump(int client, int service, std::size_t already, const std::size_t* limit, int record);
    void record(int index, const char* data, std::size_t n);
    bool stopping() const { return stopping_.load(); }

    const std::uint16_t service_port_;
    const std::string matched_line_;
    std::uint16_t port_ = 0;
    std::atomic<int> listener_{-1};
    std::atomic<bool> stopping_{false};
    std::atomic<int> matched_{0};
    mutable std::mutex mutex_;
    Plan plan_;                               // `mutex_`
    std::vector<std::thread> threads_;        // `mutex_`
    std::vector<std::string> matched_bytes_;  // `mutex_`
    std::thread acceptor_;
};

}  // namespace mirla::test
