#include "platform/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mirla {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or `timeout` passes. 1 ready, 0 time-out, -1 failure (errno).
// A signal that interrupts the wait does not lengthen it.
int wait_ready(int fd, short events, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30)));
        if (rc >= 0) return rc;
        if (errno != EINTR) return -1;
    }
}

class PosixConnection final : public LoopbackConnection {
  public:
    explicit PosixConnection(int fd) : fd_(fd) {}
    ~PosixConnection() override { ::close(fd_); }
    PosixConnection(const PosixConnection&) = delete;
    PosixConnection& operator=(const PosixConnection&) = delete;

    std::optional<std::size_t> receive(char* buffer, std::size_t size, std::chrono::milliseconds timeout,
                                       std::string& error) override {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const int ready = wait_ready(fd_, POLLIN, std::max(left, std::chrono::milliseconds(0)));
            if (ready <= 0) {
                error = ready == 0 ? std::string(LOOPBACK_TIME_OUT) : std::strerror(errno);
                return std::nullopt;
            }
            const ssize_t n = ::recv(fd_, buffer, size, 0);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                error = std::strerror(errno);
                return std::nullopt;
            }
        }
    }

    bool send_all(std::string_view bytes, std::chrono::milliseconds timeout, std::string& error) override {
        while (!bytes.empty()) {
            const int ready = wait_ready(fd_, POLLOUT, timeout);
            if (ready <= 0) {
                error = ready == 0 ? std::string(LOOPBACK_TIME_OUT) : std::strerror(errno);
                return false;
            }
            // MSG_NOSIGNAL: a peer that closed early must not end the client with SIGPIPE.
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                error = std::strerror(errno);
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void finish_sending() override { ::shutdown(fd_, SHUT_WR); }

  private:
    int fd_;
};

class PosixListener final : public LoopbackListener {
  public:
    PosixListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    ~PosixListener() override { ::close(fd_); }
    PosixListener(const PosixListener&) = delete;
    PosixListener& operator=(const PosixListener&) = delete;
    std::uint16_t port() const override { return port_; }

    std::unique_ptr<LoopbackConnection> accept(std::chrono::milliseconds timeout,
                                               std::string& error) override {
        error.clear();
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const int ready = wait_ready(fd_, POLLIN, std::max(left, std::chrono::milliseconds(0)));
            if (ready == 0) return nullptr;
            if (ready < 0) {
                error = std::strerror(errno);
                return nullptr;
            }
            // Non-blocking: a peer that gave up between poll and accept must not leave the caller hanging.
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) return std::make_unique<PosixConnection>(fd);
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
                error = std::strerror(errno);
                return nullptr;
            }
        }
    }

  private:
    int fd_;
    std::uint16_t port_;
};

}  // namespace

std::unique_ptr<LoopbackListener> LoopbackListener::listen(std::uint16_t port, int backlog,
                                                           std::string& error) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // No SO_REUSEADDR: on Linux a listening port is never shared without it, across users too.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixListener>(fd, ntohs(addr.sin_port));
}

}  // namespace mirla
