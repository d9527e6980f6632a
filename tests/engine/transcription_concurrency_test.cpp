/*
 * Sends several dictations from their own threads while an earlier failed recording is resent,
 * then checks the inserted texts, the history and the error list once all have ended. The failure
 * has to come first, since a resend needs a kept recording. The delayed answers make the requests
 * overlap.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "engine/history_store.h"
#include "engine/transcription_rig.h"

namespace mirla::test {
namespace {

// Dictations and a resend in flight at the same time: every answer is inserted whole, once, and lands in
// the history; the shared fields stay consistent.
TEST(TranscriptionConcurrency, OverlappingRequestsAndAResendEachInsertOnce) {
    TranscriptionRig rig;
    FakeAnswer failing;
    failing.status = 500;
    // A queued answer is used once, before the standing one, so just the first request fails.
    rig.service.queue("POST /transcribe", failing);
    FakeAnswer answer = FakeAnswer::json(200, Json{{"text", "Een hele zin."}});
    answer.delay = std::chrono::milliseconds(50);
    rig.service.answer("POST /transcribe", answer);
    rig.engine->_send(recording(8000), "eerste");
    ASSERT_TRUE(rig.engine->last_failed_copy());

    constexpr int DICTATIONS = 6;
    std::vector<std::thread> workers;
    for (int i = 0; i < DICTATIONS; ++i)
        workers.emplace_back(
            [&rig, i] { rig.engine->_send(recording(8000 + 100 * i), "app" + std::to_string(i)); });
    rig.engine->resend_last();
    for (auto& w : workers) w.join();
    // One failed request, six dictations and one resend make eight requests; seven of them bring a
    // text.
    ASSERT_TRUE(rig.settle(1 + DICTATIONS + 1));
    ASSERT_EQ(rig.inserted().size(), static_cast<std::size_t>(DICTATIONS + 1));

    // A text that follows another gets a space before it. Which one comes first is left open.
    for (const auto& text : rig.inserted())
        EXPECT_TRUE(text == "Een hele zin." || text == " Een hele zin.") << text;
    std::set<std::string> apps;
    for (const auto& row : _load_history()) apps.insert(row["app"].get<std::string>());
    std::set<std::string> expected{"eerste"};
    for (int i = 0; i < DICTATIONS; ++i) expected.insert("app" + std::to_string(i));
    EXPECT_EQ(apps, expected);
    // The set above hides doubles, so the number of rows is checked too.
    EXPECT_EQ(_load_history().size(), static_cast<std::size_t>(DICTATIONS + 1));
    EXPECT_FALSE(rig.engine->last_failed_copy());
    // The first failure is the one error.
    EXPECT_EQ(rig.errors().size(), 1u);
}

}  // namespace
}  // namespace mirla::test
