/*
 * Gives the process a network namespace of its own and switches on loopback there, since a new
 * namespace starts with that interface down.
 */
#include "acceptance/private_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mirla::accept {
namespace {

bool loopback_up() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    // The struct starts zeroed and the last byte is never written, so the name stays terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first because setting them replaces the whole set.
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

}  // namespace

void enter_private_network(const char* who) {
    if (unshare(CLONE_NEWNET) == 0 && loopback_up()) {
        std::printf("%s: private network namespace with its own 127.0.0.1\n", who);
        return;
    }
    std::printf("%s: no private network namespace (%s); 127.0.0.1:48999 must be free\n", who,
                std::strerror(errno));
}

}  // namespace mirla::accept
