/*
 * Runs the engine on real threads while its clock, desktop and audio are fakes. In the first test
 * a pump thread delivers numbered blocks while key presses and releases start and finish
 * recordings, and the numbers are then read back from the collected samples. The second swaps in
 * an engine with its own hand-over worker and lets insertions overlap with state reads and mouse
 * clicks. In both, the helper threads are stopped and joined before the results are judged.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "engine/engine_rig.h"
#include "engine/engine_test_access.h"
#include "support/child_process.h"

namespace mirla::test {
namespace {

constexpr std::size_t BLOCK = 64;

// Block n carries n in every pair of samples (low 15 bits, then the rest), so that a torn or repeated
// block shows.
std::vector<std::int16_t> numbered_block(std::int32_t n) {
    std::vector<std::int16_t> block(BLOCK);
    for (std::size_t i = 0; i < BLOCK; i += 2) {
        block[i] = static_cast<std::int16_t>(n & 0x7fff);
        block[i + 1] = static_cast<std::int16_t>(n >> 15);
    }
    return block;
}

// An audio thread that keeps delivering numbered blocks to whatever stream runs, as PortAudio's callback
// thread would.
class AudioPump {
  public:
    explicit AudioPump(FakeAudioSystem& audio)
        : thread_([this, &audio] {
              std::int32_t n = 1;
              while (!stop_) {
                  // The number moves on only after a successful delivery, so a refused block is
                  // offered again under the same number and accepted ones count up from 1.
                  if (audio.deliver(numbered_block(n))) ++n;
                  std::this_thread::yield();
              }
          }) {}
    ~AudioPump() {
        // The loop must end before the join can return, and the join must come before `thread_` is
        // destroyed: destroying a joinable std::thread terminates the program.
        stop_ = true;
        thread_.join();
    }

  private:
    // Declared before `thread_`, so that it is initialised before the new thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(EngineConcurrency, AudioCallbackAgainstFinishLosesOrTearsNoBlock) {
    EngineRig rig;
    std::size_t recordings_with_blocks = 0;
    {
        AudioPump pump(rig.audio);
        for (int i = 0; i < 200; ++i) {
            rig.desktop.press(KeyId::LeftCtrl);
            rig.desktop.press(KeyId::LeftShift);
            ASSERT_TRUE(EngineTestAccess::recording(*rig.engine));
            // The pause runs from 200 to 570 microseconds over eleven rounds, so that the release
            // falls at different points of a delivery.
            std::this_thread::sleep_for(std::chrono::microseconds(200 + 37 * (i % 11)));
            rig.advance(0.5);
            // Read before the release. A first block may still arrive after this, so there can be
            // more hand-overs than counted, which is why the check below is ASSERT_GE.
            const bool had_blocks = EngineTestAccess::frame_count(*rig.engine) != 0;
            rig.desktop.release(i % 2 ? KeyId::LeftShift : KeyId::LeftCtrl);
            rig.desktop.release(i % 2 ? KeyId::LeftCtrl : KeyId::LeftShift);
            if (had_blocks) ++recordings_with_blocks;
        }
    }
    const auto got = rig.hand_overs->wait_for(recordings_with_blocks);
    ASSERT_GE(got.size(), recordings_with_blocks);
    std::set<std::int32_t> seen;
    for (const auto& r : got) {
        ASSERT_FALSE(r.samples.empty());
        ASSERT_EQ(r.samples.size() % BLOCK, 0u) << "a block split between recordings";
        // Restarts for each recording, since hand-overs need not arrive in recording order; `seen`
        // spans them all and catches a block that ended up in two.
        std::int32_t previous = 0;
        for (std::size_t b = 0; b < r.samples.size(); b += BLOCK) {
            const std::int32_t n = r.samples[b] | (static_cast<std::int32_t>(r.samples[b + 1]) << 15);
            const std::vector<std::int16_t> block(r.samples.begin() + static_cast<std::ptrdiff_t>(b),
                                                  r.samples.begin() + static_cast<std::ptrdiff_t>(b + BLOCK));
            ASSERT_EQ(block, numbered_block(n)) << "a torn block";
            EXPECT_GT(n, previous) << "blocks out of order";
            previous = n;
            EXPECT_TRUE(seen.insert(n).second) << "block " << n << " handed on twice";
        }
    }
    // The stream is closed in the background after a release, so counting open streams without
    // this wait would race with the close.
    EngineTestAccess::wait_for_close(*rig.engine);
    EXPECT_EQ(rig.audio.open_streams(), 0);
}

TEST(EngineConcurrency, SeveralHandOversAtOnceInsertWholeTextsOneAtATime) {
    ResolvedSettings s = default_settings();
    s.TERUGLEES = true;
    EngineRig rig(s);
    // The transcription stand-in: each worker waits a little, as a request would, then inserts under
    // `type_lock` and sets the last text, like the real worker.
    std::atomic<int> done{0};
    Engine* engine = nullptr;  // set before the first hand-over can start
    auto worker = [&engine, &done](std::vector<std::int16_t> samples, std::string,
                                   std::shared_ptr<LiveStream>) {
        // The sample count is the dictation's number, so the waits run from 0 to 6 ms and workers
        // can overtake each other: number 6 waits 6 ms, number 7 not at all.
        std::this_thread::sleep_for(std::chrono::milliseconds(samples.size() % 7));
        const std::string text = "tekst" + std::to_string(samples.front()) + ".";
        EngineTestAccess::set_last_text(*engine, text);
        {
            std::lock_guard guard(EngineTestAccess::type_lock(*engine));
            engine->_insert(text);
        }
        EngineTestAccess::set_state(*engine, EngineState::idle);
        // Raised last, so that a full count means every insertion and every return to idle has
        // happened.
        ++done;
    };
    rig.engine.reset();
    rig.engine = std::make_unique<Engine>(
        rig.settings, rig.desktop, rig.audio, [&rig] { return rig.now.load(); }, worker);
    engine = rig.engine.get();

    std::atomic<bool> stop{false};
    std::thread ui([&] {  // the pill's tick, the menu and the focus watch, all reading at once
        while (!stop) {
            (void)state_text(engine->state());
            (void)engine->level();
            (void)engine->last_text_copy();
            (void)engine->take_teruglees_tekst();
            (void)engine->is_snoozed();
            std::this_thread::yield();
        }
    });
    std::thread mouse([&] {
        while (!stop) {
            rig.desktop.click(MouseButton::Left, true);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    constexpr int DICTATIONS = 40;
    // Dictation i delivers i samples of value i, from which the worker takes both its delay and
    // its text.
    for (std::int16_t i = 1; i <= DICTATIONS; ++i) {
        rig.desktop.press(KeyId::LeftCtrl);
        rig.desktop.press(KeyId::LeftShift);
        ASSERT_TRUE(rig.audio.deliver(std::vector<std::int16_t>(static_cast<std::size_t>(i), i)));
        rig.advance(0.4);
        rig.desktop.release(KeyId::LeftShift);
        rig.desktop.release(KeyId::LeftCtrl);
    }
    poll_until([&] { return done == DICTATIONS; }, std::chrono::seconds(10));
    stop = true;
    ui.join();
    mouse.join();
    // Checked after the joins, because a failing ASSERT returns at once and would destroy threads
    // that are still joinable.
    ASSERT_EQ(done, DICTATIONS);
    // A multiset keeps a text that was inserted twice, which a set would hide, and ignores the
    // order in which the workers finished.
    std::multiset<std::string> inserted;
    for (const auto& k : rig.desktop.keystrokes()) {
        std::string t = k.text;
        // An insertion may begin with a separating space that the worker's text doesn't have.
        if (!t.empty() && t[0] == ' ') t.erase(0, 1);
        inserted.insert(t);
    }
    std::multiset<std::string> expected;
    for (int i = 1; i <= DICTATIONS; ++i) expected.insert("tekst" + std::to_string(i) + ".");
    EXPECT_EQ(inserted, expected) << "every text inserted once and whole";
    EXPECT_EQ(rig.engine->state(), EngineState::idle);
}

}  // namespace
}  // namespace mirla::test
