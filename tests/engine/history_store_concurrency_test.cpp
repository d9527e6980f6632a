/*
 * Lets eight threads append to one history file while another reloads it in a loop, then checks
 * that each row arrived; two atomic flags stop the reader once the writers are joined and report a
 * row count that went down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/history_store.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

TEST(HistoryConcurrency, AppendsFromEightThreadsLoseNoRowAndReadsSeeWholeFiles) {
    test::TempHome home;
    constexpr int THREADS = 8, EACH = 25;  // 200 rows: nothing is trimmed, so every row must stay
    std::atomic<bool> done{false};
    std::atomic<bool> shrank{false};
    std::thread reader([&] {
        std::size_t seen = 0;
        while (!done.load()) {
            const std::size_t now = _load_history().size();
            // One bad line makes a whole read empty, so a file caught half-written would show up
            // here as a drop too.
            if (now < seen) shrank = true;
            seen = now;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < EACH; ++i)
                _append_history("t" + std::to_string(t) + "-" + std::to_string(i), "app" + std::to_string(t));
        });
    for (auto& w : writers) w.join();
    done = true;
    reader.join();
    EXPECT_FALSE(shrank.load()) << "a read saw fewer rows than an earlier one";
    const auto rows = _load_history();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(THREADS * EACH));
    // Texts such as "t3-17" are unique, so a doubled row cannot stand in for a lost one.
    std::set<std::string> texts;
    for (const auto& row : rows) texts.insert(row["text"].get<std::string>());
    EXPECT_EQ(texts.size(), rows.size());
}

}  // namespace
}  // namespace mirla
