/*
 * Provides TCP connections on the loopback address over Winsock. listen() starts Winsock, binds a
 * socket and wraps it in a listener; accept() wraps each incoming socket in a connection, and each
 * wrapper owns its socket and closes it when destroyed. Waiting is done with select() in
 * wait_ready(), after which the socket call is tried and, if it would block, the wait starts
 * again. Time-outs and failures come back through the return value and the error text.
 */
#include "platform/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "platform/win32/win_error.h"

namespace mirla {
namespace {

// Winsock needs one WSAStartup per process before any socket call; it is never undone, sockets live
// until the process ends.
bool winsock_ready(std::string& error) {
    static std::once_flag once;
    // Static, so the outcome of the single start is kept: after a failure each later call reports
    // the same error and does not try again. WSAStartup returns its code directly instead of
    // through WSAGetLastError.
    static int rc = 0;
    std::call_once(once, [] {
        WSADATA data;
        rc = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (rc != 0) error = win32::error_text(static_cast<DWORD>(rc));
    return rc == 0;
}

using Clock = std::chrono::steady_clock;

std::string last_error() { return win32::error_text(static_cast<DWORD>(WSAGetLastError())); }

// Waits until `s` is readable (or, with `for_writing`, writable) or `timeout` passes. 1 ready, 0 time-out,
// -1 failure (WSAGetLastError).
int wait_ready(SOCKET s, bool for_writing, std::chrono::milliseconds timeout) {
    // Negative time-outs become a plain poll, and the upper bound keeps the seconds within a long.
    // 1500 ms becomes 1 s and 500000 µs.
    const auto ms = std::clamp<std::int64_t>(timeout.count(), 0, 1 << 30);
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Winsock ignores the first argument. With a single socket in the set the result is 1, 0 or
    // SOCKET_ERROR. The set is rebuilt on each call because select() overwrites it.
    const int rc = ::select(0, for_writing ? nullptr : &set, for_writing ? &set : nullptr, nullptr, &tv);
    return rc == SOCKET_ERROR ? -1 : rc;
}

// Never negative: once the deadline has passed, the wait still polls once, so data that is already
// there is not reported as a time-out.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
}

class WinsockConnection final : public LoopbackConnection {
  public:
    explicit WinsockConnection(SOCKET s) : socket_(s) {}
    ~WinsockConnection() override { closesocket(socket_); }
    WinsockConnection(const WinsockConnection&) = delete;
    WinsockConnection& operator=(const WinsockConnection&) = delete;

    std::optional<std::size_t> receive(char* buffer, std::size_t size, std::chrono::milliseconds timeout,
                                       std::string& error) override {
        // One deadline covers the whole call, so going round again after WSAEWOULDBLOCK does not
        // extend the time-out.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const int ready = wait_ready(socket_, false, left_until(deadline));
            if (ready <= 0) {
                error = ready == 0 ? std::string(LOOPBACK_TIME_OUT) : last_error();
                return std::nullopt;
            }
            // recv takes an int, so a request is capped at 1 MiB; the caller may get fewer bytes
            // than it asked for. With a non-zero size, a result of 0 means the peer has finished
            // sending, and it is returned as a success.
            const int n = ::recv(socket_, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                error = last_error();
                return std::nullopt;
            }
        }
    }

    bool send_all(std::string_view bytes, std::chrono::milliseconds timeout, std::string& error) override {
        while (!bytes.empty()) {
            // Unlike in receive(), the full time-out applies to each wait, so a slow peer that
            // keeps taking data can make the call last longer than `timeout`. After a failure part
            // of the bytes may already have been sent.
            const int ready = wait_ready(socket_, true, timeout);
            if (ready <= 0) {
                error = ready == 0 ? std::string(LOOPBACK_TIME_OUT) : last_error();
                return false;
            }
            const int n = ::send(socket_, bytes.data(),
                                 static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
            if (n == SOCKET_ERROR) {
                if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
                error = last_error();
                return false;
            }
            // send() may take fewer bytes than offered: if 300 of 1000 are taken, the next round
            // offers the other 700.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Signals the end of the stream to the peer, while receive() keeps working on this connection.
    void finish_sending() override { ::shutdown(socket_, SD_SEND); }

  private:
    SOCKET socket_;
};

class WinsockListener final : public LoopbackListener {
  public:
    WinsockListener(SOCKET s, std::uint16_t port) : socket_(s), port_(port) {}
    ~WinsockListener() override { closesocket(socket_); }
    WinsockListener(const WinsockListener&) = delete;
    WinsockListener& operator=(const WinsockListener&) = delete;
    std::uint16_t port() const override { return port_; }

    std::unique_ptr<LoopbackConnection> accept(std::chrono::milliseconds timeout,
                                               std::string& error) override {
        // A null result with an empty error means time-out, so text left over from an earlier call
        // must go first.
        error.clear();
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const int ready = wait_ready(socket_, false, left_until(deadline));
            if (ready == 0) return nullptr;
            if (ready < 0) {
                error = last_error();
                return nullptr;
            }
            SOCKET s = ::accept(socket_, nullptr, nullptr);
            if (s != INVALID_SOCKET) {
                // Non-blocking, so that a wait that select() reported ready never turns into a hang.
                u_long non_blocking = 1;
                ioctlsocket(s, FIONBIO, &non_blocking);
                return std::make_unique<WinsockConnection>(s);
            }
            const int code = WSAGetLastError();
            // These codes concern one attempt, such as a client that hung up before it was
            // accepted. The listener itself still works, so the wait goes on until the same
            // deadline.
            if (code != WSAEWOULDBLOCK && code != WSAECONNRESET && code != WSAEINTR) {
                error = last_error();
                return nullptr;
            }
        }
    }

  private:
    SOCKET socket_;
    std::uint16_t port_;
};

}  // namespace

std::unique_ptr<LoopbackListener> LoopbackListener::listen(std::uint16_t port, int backlog,
                                                           std::string& error) {
    if (!winsock_ready(error)) return nullptr;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = win32::error_text(static_cast<DWORD>(WSAGetLastError()));
        return nullptr;
    }
    // Without it Windows lets another socket that asks for SO_REUSEADDR bind the same port and steal
    // connections; exclusive use makes the port a real lock across processes and users.
    BOOL exclusive = TRUE;
    // The loopback address keeps the port out of reach of other machines.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    // The order matters: exclusive use has to be set before bind(), and getsockname() reads the
    // port after it. With port 0 the system picks a free one, and `addr` then has that number for
    // the listener to report.
    if (setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, backlog) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Read before closesocket(), which could change the last error.
        error = win32::error_text(static_cast<DWORD>(WSAGetLastError()));
        closesocket(s);
        return nullptr;
    }
    return std::make_unique<WinsockListener>(s, ntohs(addr.sin_port));
}

}  // namespace mirla
