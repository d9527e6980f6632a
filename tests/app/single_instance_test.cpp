/*
 * Claims the single instance twice within one process, showing that the returned object holds the
 * claim.
 */
#include "app/single_instance.h"

#include <gtest/gtest.h>

#include "support/log_lines.h"

namespace mirla {
namespace {

TEST(SingleInstance, SecondClaimFailsAndLogsUntilTheFirstIsReleased) {
    auto first = claim_single_instance();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->port(), SINGLE_INSTANCE_PORT);
    testing::internal::CaptureStdout();
    auto second = claim_single_instance();
    EXPECT_EQ(test::captured_log_text(), "Er draait al een Dictation-client.\n");
    EXPECT_FALSE(second);
    // Destroying the claim gives the port back, so the next claim succeeds.
    first.reset();
    EXPECT_TRUE(claim_single_instance());
}

}  // namespace
}  // namespace mirla
