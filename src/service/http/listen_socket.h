#pragma once
#include <string>

namespace mirla::service {

struct ListenSocket {
    int fd = -1;  // -1: the address could not be bound
    int port = 0;
};

// A listening TCP socket on `host`:`port` (0: a port the system picks), non-blocking, closed on exec.
ListenSocket listen_on(const std::string& host, int port);

}  // namespace mirla::service
