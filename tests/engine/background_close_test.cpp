#include "engine/background_close.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace mirla {
namespace {

struct QuietStream final : CaptureStream {
    std::string start() override { return {}; }
};

// The work after each close runs on one thread, the same for every recording: the audio library sets up
// per-thread state there that a thread per recording would leave behind again and again. A count kept per
// thread tells them apart (a new thread may reuse an old one's id).
TEST(BackgroundClose, EveryCloseAndItsFollowUpRunOnOneThreadOfItsOwn) {
    BackgroundClose closer;
    std::vector<int> seen_on_that_thread;
    const std::thread::id caller = std::this_thread::get_id();
    bool on_the_caller = false;
    for (int recording = 0; recording < 3; ++recording) {
        std::atomic<bool> open{true};
        closer.close(std::make_unique<QuietStream>(), open, [&] {
            thread_local int follow_ups = 0;
            seen_on_that_thread.push_back(open ? -1 : ++follow_ups);
            on_the_caller = on_the_caller || std::this_thread::get_id() == caller;
        });
        closer.wait();
        EXPECT_FALSE(open);
    }
    EXPECT_EQ(seen_on_that_thread, (std::vector<int>{1, 2, 3})) << "-1: run before the flag was cleared";
    EXPECT_FALSE(on_the_caller);
}

}  // namespace
}  // namespace mirla
