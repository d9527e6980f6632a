#include "core/log.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace mirla {
namespace {

TEST(Log, LinesFromManyThreadsNeverInterleave) {
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            const std::string body(200, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i) log_line(body);
        });
    for (auto& th : threads) th.join();
    std::istringstream out(testing::internal::GetCapturedStdout());
    int lines = 0;
    for (std::string line; std::getline(out, line); ++lines) {
        ASSERT_EQ(line.size(), 200u);
        ASSERT_EQ(std::set<char>(line.begin(), line.end()).size(), 1u) << line;
    }
    EXPECT_EQ(lines, 8 * 200);
}

}  // namespace
}  // namespace mirla
