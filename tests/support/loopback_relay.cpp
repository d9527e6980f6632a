/*
 * Accepts loopback connections on one thread and serves each on a thread of its own. `serve` reads
 * the request's head, picks the plan that applies, and then answers, holds or hands the connection
 * to `pump`, which copies bytes to and from the service. The test thread changes the plan and
 * reads the recorded bytes under `mutex_`, while the listener and the stop flag are atomics. No
 * wait for incoming data is longer than one tick, so each loop soon sees that the relay is
 * stopping.
 */
#include "support/loopback_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/loopback_fixtures.h"

namespace mirla::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int TICK_MS = 50;
// No exchange of a test lasts longer; a connection still open then is ended.
constexpr auto LONGEST_EXCHANGE = std::chrono::seconds(60);
// A client whose head has not ended by this size is closed without reaching the service.
constexpr std::size_t LONGEST_HEAD = 64 * 1024;

// Also true on a hang-up or an error, so the caller's next recv finds out. A timeout gives false,
// and callers then check their stop conditions again.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, TICK_MS) > 0;
}

bool send_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return; the default SIGPIPE would end the whole test program.
        const ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Closed with a reset instead of an orderly end: the peer sees a broken connection.
void break_off(int fd) {
    // Lingering on with zero seconds makes close drop unsent data and send a reset.
    const linger abort_now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_now, sizeof abort_now);
    close(fd);
}

int connect_to_loopback(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    return -1;
}

}  // namespace

LoopbackRelay::LoopbackRelay(std::uint16_t service_port, std::string matched_line)
    : service_port_(service_port), matched_line_(std::move(matched_line)) {
    // `port_` is still 0 here, so the system chooses the port. It is stored below, and later calls
    // of `listen_now` ask for that same port.
    listen_now();
    if (listener_ < 0) throw std::runtime_error("relay: cannot listen on loopback");
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackRelay::~LoopbackRelay() {
    stopping_ = true;
    // The acceptor ends first, so no new entry can join `threads_` after the swap.
    acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(mutex_);
        // The threads are joined outside the lock, because a running `serve` or `pump` takes
        // `mutex_` to record bytes and would never finish if it were held here.
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    if (listener_ >= 0) close(listener_);
}

void LoopbackRelay::pass() {
    std::lock_guard guard(mutex_);
    // `serve` copies the plan once a matched head is complete, so a change touches later requests
    // and not one already under way.
    plan_ = Plan{};
}

void LoopbackRelay::answer_at_head(int status, std::string body) {
    std::lock_guard guard(mutex_);
    plan_ = Plan{Rule::answer, status, std::move(body), 0};
}

void LoopbackRelay::cut_after(std::size_t body_bytes) {
    std::lock_guard guard(mutex_);
    plan_ = Plan{Rule::cut, 0, {}, body_bytes};
}

void LoopbackRelay::hold() {
    std::lock_guard guard(mutex_);
    plan_ = Plan{Rule::hold, 0, {}, 0};
}

void LoopbackRelay::go_down() {
    // Taking the descriptor out atomically means a second call finds -1 and closes nothing twice.
    // The accepting thread sees -1 too and idles until `come_back`.
    const int fd = listener_.exchange(-1);
    if (fd < 0) return;
    // A close alone leaves the socket listening while the accepting thread still waits on it; a shutdown
    // stops it at once, so connections are refused from here on.
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

void LoopbackRelay::come_back() {
    // Retries every 10 ms for up to two seconds in case the port cannot be had at once. If that
    // fails, `listener_` stays -1 and nothing is reported.
    const auto until = Clock::now() + std::chrono::seconds(2);
    for (listen_now(); listener_ < 0 && Clock::now() < until; listen_now())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void LoopbackRelay::listen_now() {
    if (listener_ >= 0) return;
    listener_ = listen_on_loopback(port_);
}

void LoopbackRelay::accept_loop() {
    while (!stopping()) {
        const int fd = listener_.load();
        if (fd < 0 || !readable(fd)) {
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(TICK_MS));
            continue;
        }
        const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard guard(mutex_);
        threads_.emplace_back([this, client] { serve(client); });
    }
}

void LoopbackRelay::serve(int client) {
    const auto until = Clock::now() + LONGEST_EXCHANGE;
    std::string head;
    std::size_t end_of_head = std::string::npos;
    char buffer[16 * 1024];
    while (end_of_head == std::string::npos && head.size() < LONGEST_HEAD && !stopping() &&
           Clock::now() < until) {
        if (!readable(client)) continue;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
        // Searches the whole head again after each piece, so an end mark split over two reads is
        // still found.
        end_of_head = head.find("\r\n\r\n");
    }
    if (end_of_head == std::string::npos) return (void)close(client);
    // From here on this is the index of the first body byte.
    end_of_head += 4;

    // The default plan is to pass, which is what requests that do not match get.
    Plan plan;
    int recorded = -1;
    if (head.rfind(matched_line_, 0) == 0) {
        // Counted before the bytes are stored, so `matched()` can briefly be ahead of
        // `matched_bytes()`.
        ++matched_;
        std::lock_guard guard(mutex_);
        plan = plan_;
        // The slot is chosen and filled under one lock, so simultaneous matched requests each keep
        // their own. The first piece may already contain body bytes after the head.
        recorded = static_cast<int>(matched_bytes_.size());
        matched_bytes_.push_back(head);
    }
    if (plan.rule == Rule::answer) {
        const std::string answer = "HTTP/1.1 " + std::to_string(plan.status) +
                                   " Refused\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(plan.body.size()) + "\r\nConnection: close\r\n\r\n" +
                                   plan.body;
        send_all(client, answer.data(), answer.size());
        // Ends only the sending direction: the client sees the answer finish while the relay goes
        // on reading its body.
        shutdown(client, SHUT_WR);
    }
    if (plan.rule == Rule::answer || plan.rule == Rule::hold) {
        // Closing with unread data would reset the connection, and the client could lose the
        // answer. Under the hold rule the same loop simply swallows the body.
        while (!stopping() && Clock::now() < until) {
            if (!readable(client)) continue;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            record(recorded, buffer, static_cast<std::size_t>(n));
        }
        return (void)close(client);
    }
    const int service = connect_to_loopback(service_port_);
    if (service < 0 || !send_all(service, head.data(), head.size())) {
        if (service >= 0) close(service);
        return break_off(client);
    }
    // Body bytes that came with the head are already sent and count towards the limit. With 300
    // bytes read and a 200-byte head, 100 are counted; a cut after 250 leaves 150 for `pump`.
    pump(client, service, head.size() - end_of_head, plan.rule == Rule::cut ? &plan.cut_after : nullptr,
         recorded);
}

std::vector<std::string> LoopbackRelay::matched_bytes() const {
    std::lock_guard guard(mutex_);
    return matched_bytes_;
}

void LoopbackRelay::record(int index, const char* data, std::size_t n) {
    if (index < 0) return;
    std::lock_guard guard(mutex_);
    matched_bytes_[static_cast<std::size_t>(index)].append(data, n);
}

void LoopbackRelay::pump(int client, int service, std::size_t already, const std::size_t* limit,
                         int recorded) {
    const auto until = Clock::now() + LONGEST_EXCHANGE;
    std::size_t forwarded = already;
    bool client_open = true, service_open = true;
    char buffer[16 * 1024];
    while ((client_open || service_open) && !stopping() && Clock::now() < until) {
        if (limit && forwarded >= *limit) break;
        pollfd p[2] = {{client, static_cast<short>(client_open ? POLLIN : 0), 0},
                       {service, static_cast<short>(service_open ? POLLIN : 0), 0}};
        if (poll(p, 2, TICK_MS) <= 0) continue;
        for (int side = 0; side < 2; ++side) {
            if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int from = side == 0 ? client : service, to = side == 0 ? service : client;
            std::size_t room = sizeof buffer;
            // Never reads past the cut: with a limit of 1000 and 900 forwarded, at most 100 bytes
            // are taken.
            if (side == 0 && limit) room = std::min(room, *limit - forwarded);
            const ssize_t n = recv(from, buffer, room, 0);
            bool& open = side == 0 ? client_open : service_open;
            if (n <= 0) {
                open = false;
                // Passes the end on in this direction only, so a client that has finished sending
                // can still receive the service's answer.
                shutdown(to, SHUT_WR);
                continue;
            }
            if (!send_all(to, buffer, static_cast<std::size_t>(n))) {
                client_open = service_open = false;
                break;
            }
            if (side == 0) {
                forwarded += static_cast<std::size_t>(n);
                record(recorded, buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // With a limit both connections are reset however the loop ended, even if the sides finished
    // before reaching it.
    if (limit) {
        break_off(client);
        break_off(service);
        return;
    }
    close(client);
    close(service);
}

}  // namespace mirla::test
