#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/log_lines.h"

namespace mirla::test {

// Every token, refresh token and code that a test of the account hands out contains this marker, so one
// scan of the log finds any of them.
inline constexpr const char* SECRET_MARK = "s3cr3t";

// A test whose whole log (standard output) is captured; when it ends, the log must hold no secret, no
// bearer value and no Authorization header.
class LogWatchedTest : public testing::Test {
  protected:
    void SetUp() override { testing::internal::CaptureStdout(); }
    void TearDown() override {
        log_ += captured_log_text();
        for (const char* forbidden : {SECRET_MARK, "Bearer", "Authorization"})
            EXPECT_EQ(log_.find(forbidden), std::string::npos) << "found " << forbidden << " in the log:\n"
                                                               << log_;
    }
    // The log so far, without the lines' times; capturing goes on.
    const std::string& log() {
        log_ += captured_log_text();
        testing::internal::CaptureStdout();
        return log_;
    }

  private:
    std::string log_;
};

}  // namespace mirla::test
