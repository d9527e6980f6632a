/*
 * Talks raw bytes to a loopback server, so a test decides exactly what is sent and sees exactly
 * what returns. The constructor connects or leaves `fd_` at -1, and the three reading methods
 * share `read_until_closed`, differing in when they stop and what they keep. `raw_exchange` joins
 * the steps for a single request.
 */
#include "support/signin_raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirla::test {

RawClient::RawClient(std::uint16_t port, const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // A server that stops reading must not leave the test stuck in a send.
    const timeval send_limit{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // An address that is not valid IPv4 counts as a failed connection. The source port stays
        // 0, so the system picks one.
        if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool RawClient::read_until_closed(std::string& out, std::chrono::milliseconds timeout,
                                  const std::function<bool(const std::string&)>& enough) {
    // One deadline covers the whole read: each poll gets only the time left, so a server that
    // trickles bytes cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        // Checked before waiting, so a complete answer returns at once although the connection
        // stays open.
        if (enough && enough(out)) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // Zero is an orderly end and a negative result an error such as a reset; both count as
        // closed.
        if (n <= 0) return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

std::string RawClient::read_all(std::chrono::milliseconds timeout) {
    std::string out;
    read_until_closed(out, timeout);
    return out;
}

std::string RawClient::read_answer(std::chrono::milliseconds timeout) {
    std::string out;
    read_until_closed(out, timeout, [](const std::string& got) {
        const auto head_end = got.find("\r\n\r\n");
        if (head_end == std::string::npos) return false;
        std::size_t length = 0;
        // The header must stand before the blank line, so the same words inside a body are not
        // taken. Without it the length is 0 and the answer ends with its head.
        if (const auto at = got.find("Content-Length:"); at != std::string::npos && at < head_end)
            length = std::stoul(got.substr(at + 15, head_end - at - 15));
        // With the blank line at 40 and a length of 12, the answer is whole at 56 bytes.
        return got.size() >= head_end + 4 + length;
    });
    return out;
}

bool RawClient::closed_by_peer(std::chrono::milliseconds timeout) {
    std::string ignored;
    return read_until_closed(ignored, timeout);
}

std::string raw_exchange(std::uint16_t port, std::string_view request, const std::string& source) {
    RawClient client(port, source);
    // A failed connection or send gives the same empty text as a server that closes without
    // answering.
    if (!client.connected() || !client.send(request)) return {};
    return client.read_all();
}

}  // namespace mirla::test
