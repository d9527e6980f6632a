/*
 * Captures standard output around log_line and checks that each call gives one whole line, also
 * with eight threads writing, and that the line starts with the current local time.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <iomanip>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/log_lines.h"

namespace mirla {
namespace {

TEST(Log, LinesFromManyThreadsNeverInterleave) {
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // Each thread repeats a letter of its own, so a mixed line shows either a wrong length
            // or more than one letter.
            const std::string body(200, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i) log_line(body);
        });
    // All writers must have ended before the captured text is taken.
    for (auto& th : threads) th.join();
    std::istringstream out(test::captured_log_text());
    int lines = 0;
    for (std::string line; std::getline(out, line); ++lines) {
        ASSERT_EQ(line.size(), 200u);
        ASSERT_EQ(std::set<char>(line.begin(), line.end()).size(), 1u) << line;
    }
    EXPECT_EQ(lines, 8 * 200);
}

// Seconds since the epoch of a local "YYYY-MM-DD HH:MM:SS".
std::time_t local_seconds(const std::string& stamp) {
    std::tm local{};
    std::istringstream(stamp) >> std::get_time(&local, "%Y-%m-%d %H:%M:%S");
    // With -1, mktime works out itself whether summer time applies; a fixed value could put the
    // result an hour off.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST(Log, EveryLineStartsWithTheLocalTimeOfItsWriting) {
    // Whole seconds, like the stamp, so a line written within this same second still passes.
    const std::time_t before = std::time(nullptr);
    testing::internal::CaptureStdout();
    log_line("[OK] ingelogd als ik@voorbeeld.nl");
    log_line("");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::time_t after = std::time(nullptr);

    std::smatch parts;
    const std::string time = test::LOG_TIME_PATTERN;
    // An empty text still gives a stamp and a line end.
    ASSERT_TRUE(std::regex_match(
        out, parts, std::regex("(" + time + ")\\[OK\\] ingelogd als ik@voorbeeld\\.nl\n" + time + "\n")))
        << out;
    const std::time_t written = local_seconds(parts[1]);
    EXPECT_GE(written, before) << parts[1];
    EXPECT_LE(written, after) << parts[1];
}

}  // namespace
}  // namespace mirla
