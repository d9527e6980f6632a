// The suite's own main: before any thread exists it moves the whole run into a network namespace of its
// own, so that the client's single-instance port and the service's port are this run's alone; then it
// runs the scenarios and lists the screenshots they left.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "acceptance/desktop_session.h"

namespace {

bool loopback_up() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

void enter_private_network() {
    if (unshare(CLONE_NEWNET) == 0 && loopback_up()) {
        std::printf("acceptance: private network namespace with its own 127.0.0.1\n");
        return;
    }
    std::printf("acceptance: no private network namespace (%s); 127.0.0.1:48999 must be free\n",
                std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    enter_private_network();
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::printf("Screenshots of this run:\n");
    std::set<std::filesystem::path> listed;
    for (const auto& file : mirla::accept::screenshots_taken())
        if (listed.insert(file).second) std::printf("  %s\n", file.c_str());
    return status;
}
