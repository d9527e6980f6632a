#include <gtest/gtest.h>
#include <winsock2.h>

#include "platform/loopback_socket.h"

namespace mirla {
namespace {

// Another program that asks for SO_REUSEADDR must not be able to take over the guard port: that is
// what would let a second client start beside the first.
TEST(Win32LoopbackListener, PortIsExclusiveEvenAgainstReuseAddress) {
    std::string error;
    auto guard = LoopbackListener::listen(0, 1, error);
    ASSERT_TRUE(guard) << error;

    SOCKET intruder = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(intruder, INVALID_SOCKET);
    BOOL reuse = TRUE;
    ASSERT_EQ(
        setsockopt(intruder, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse),
        0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(guard->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = ::bind(intruder, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int wsa = WSAGetLastError();
    closesocket(intruder);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(wsa, WSAEACCES) << "bind error " << wsa;
}

}  // namespace
}  // namespace mirla
