#include "platform/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "platform/win32/win_error.h"

namespace mirla {
namespace {

// Winsock needs one WSAStartup per process before any socket call; it is never undone, sockets live
// until the process ends.
bool winsock_ready(std::string& error) {
    static std::once_flag once;
    static int rc = 0;
    std::call_once(once, [] {
        WSADATA data;
        rc = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (rc != 0) error = win32::error_text(static_cast<DWORD>(rc));
    return rc == 0;
}

class WinsockListener final : public LoopbackListener {
  public:
    WinsockListener(SOCKET s, std::uint16_t port) : socket_(s), port_(port) {}
    ~WinsockListener() override { closesocket(socket_); }
    WinsockListener(const WinsockListener&) = delete;
    WinsockListener& operator=(const WinsockListener&) = delete;
    std::uint16_t port() const override { return port_; }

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
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, backlog) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = win32::error_text(static_cast<DWORD>(WSAGetLastError()));
        closesocket(s);
        return nullptr;
    }
    return std::make_unique<WinsockListener>(s, ntohs(addr.sin_port));
}

}  // namespace mirla
