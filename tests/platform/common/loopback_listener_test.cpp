/*
 * Checks that a loopback listener gets a real port when asked for 0, keeps that port to itself
 * while it lives, and gives it back when destroyed.
 */
#include <gtest/gtest.h>

#include "platform/loopback_socket.h"

namespace mirla {
namespace {

TEST(LoopbackListener, SystemChosenPortAndNoSharing) {
    std::string error;
    auto first = LoopbackListener::listen(0, 1, error);
    ASSERT_TRUE(first) << error;
    EXPECT_NE(first->port(), 0);
    auto second = LoopbackListener::listen(first->port(), 1, error);
    EXPECT_FALSE(second);
    EXPECT_FALSE(error.empty());
}

TEST(LoopbackListener, PortIsFreeAgainOnceTheListenerIsGone) {
    std::string error;
    auto first = LoopbackListener::listen(0, 1, error);
    ASSERT_TRUE(first) << error;
    const auto port = first->port();
    // Destroying the listener is what closes it; the port was copied before.
    first.reset();
    EXPECT_TRUE(LoopbackListener::listen(port, 1, error)) << error;
}

}  // namespace
}  // namespace mirla
