/*
 * Checks the ledger in which the client announces its own key events so that listeners can
 * recognise them. Each subscriber claims announcements separately, by key code, direction and
 * time. Times are passed in explicitly where expiry matters, so no test has to sleep.
 */
#include "platform/x11/own_key_ledger.h"

#include <gtest/gtest.h>

namespace mirla {
namespace {

using namespace std::chrono_literals;
using Clock = OwnKeyLedger::Clock;

TEST(OwnKeyLedger, AnnouncedEventIsClaimedOnceByCodeAndDirection) {
    OwnKeyLedger ledger;
    auto listener = ledger.subscribe();
    const auto t = Clock::now();
    ledger.announce(37, true, t);
    ledger.announce(37, false, t);

    EXPECT_FALSE(listener->claim(55, true, t));  // another key
    EXPECT_TRUE(listener->claim(37, true, t));
    EXPECT_FALSE(listener->claim(37, true, t));  // a second press of the same key is not the client's
    EXPECT_TRUE(listener->claim(37, false, t));
    EXPECT_FALSE(listener->claim(37, false, t));
}

TEST(OwnKeyLedger, EveryListenerSeesTheAnnouncementsMadeWhileItListens) {
    OwnKeyLedger ledger;
    auto early = ledger.subscribe();
    const auto t = Clock::now();
    ledger.announce(10, true, t);
    auto late = ledger.subscribe();
    ledger.announce(11, true, t);

    EXPECT_TRUE(early->claim(10, true, t));
    EXPECT_TRUE(early->claim(11, true, t));
    // Subscribed after key 10 was announced, so that announcement is not in its share.
    EXPECT_FALSE(late->claim(10, true, t));
    EXPECT_TRUE(late->claim(11, true, t));
}

TEST(OwnKeyLedger, AnnouncementThatNoEventMatchedExpiresAndSwallowsNothingLater) {
    OwnKeyLedger ledger;
    auto listener = ledger.subscribe();
    const auto t = Clock::now();
    ledger.announce(20, true, t);
    // The limit is exclusive: at exactly kKeepFor the announcement has expired, while 1 ms
    // earlier, as below, it still counts.
    EXPECT_FALSE(listener->claim(20, true, t + OwnKeyLedger::kKeepFor));
    ledger.announce(20, true, t + 10s);
    EXPECT_TRUE(listener->claim(20, true, t + 10s + OwnKeyLedger::kKeepFor - 1ms));
}

TEST(OwnKeyLedger, AnnouncingWithNoListenerOrAfterOneIsGoneIsHarmless) {
    OwnKeyLedger ledger;
    ledger.announce(30, true);
    { auto gone = ledger.subscribe(); }
    ledger.announce(30, false);
    // A new subscriber starts empty; neither earlier announcement may hide a real key from it.
    auto listener = ledger.subscribe();
    EXPECT_FALSE(listener->claim(30, true));
    EXPECT_FALSE(listener->claim(30, false));
}

}  // namespace
}  // namespace mirla
