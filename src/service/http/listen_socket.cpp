/*
 * Resolves a host and port and listens on the first resulting address that works. A failure at any
 * step leaves fd at -1, and a socket that could not be bound is closed before the next address is
 * tried.
 */
#include "service/http/listen_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirla::service {
namespace {

int bound_socket(const addrinfo& a) {
    const int fd = socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) return -1;
    const int yes = 1;
    // Must come before bind; it lets a restarted service take the port while old connections are
    // still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, a.ai_addr, a.ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0) return fd;
    close(fd);
    return -1;
}

int port_of(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
}

}  // namespace

ListenSocket listen_on(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
    ListenSocket result;
    for (const addrinfo* a = found; a && result.fd < 0; a = a->ai_next) result.fd = bound_socket(*a);
    freeaddrinfo(found);
    // Asked of the socket itself, because with port 0 the system has only now chosen the number.
    if (result.fd >= 0) result.port = port_of(result.fd);
    return result;
}

}  // namespace mirla::service
