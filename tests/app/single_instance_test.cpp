#include "app/single_instance.h"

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

TEST(SingleInstance, SecondClaimFailsAndLogsUntilTheFirstIsReleased) {
    auto first = claim_single_instance();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->port(), SINGLE_INSTANCE_PORT);
    testing::internal::CaptureStdout();
    auto second = claim_single_instance();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Er draait al een Dictation-client.\n");
    EXPECT_FALSE(second);
    first.reset();
    EXPECT_TRUE(claim_single_instance());
}

}  // namespace
}  // namespace mirla
