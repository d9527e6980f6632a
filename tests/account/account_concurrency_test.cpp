/*
 * Runs an Account from several threads against a fake service and checks that its token pair stays
 * whole and that late refresh answers do not overrule newer sign-ins or sign-outs. The fake
 * service's delayed answers hold a request in flight while the test changes the pair, and the
 * shared token store shows what the account kept. The last test leaves the account out and sends
 * plain requests in parallel. Threads are joined before the stored pair or the counters are
 * checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "account/account.h"
#include "account/log_watch.h"
#include "fakes/fake_service.h"
#include "platform/fake/fake_token_store.h"
#include "support/child_process.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

using test::FakeAnswer;
using test::FakeService;

class AccountConcurrencyTest : public test::LogWatchedTest {
  protected:
    // Members are built in this order: the account comes last because it needs the service's
    // address and the store.
    test::TempHome home;
    FakeService service;
    // Unguarded and written one token at a time: only the account's own lock keeps a pair whole.
    std::shared_ptr<FakeTokenState> store = std::make_shared<FakeTokenState>();
    Account account{service.base_url(), std::make_unique<FakeTokenStore>(store)};
};

// Both halves end in the same number, which is how matched tells that they belong together.
TokenPair numbered(const std::string& n) { return {"acc-s3cr3t-" + n, "ref-s3cr3t-" + n}; }

// Compares what follows the last dash: "acc-s3cr3t-r7" and "ref-s3cr3t-r7" both give "r7". Two
// empty halves, the signed-out state, match as well; one empty half beside a filled one does not.
bool matched(const TokenPair& pair) {
    const auto number = [](const std::string& token) { return token.substr(token.rfind('-') + 1); };
    return pair.access.empty() == pair.refresh.empty() &&
           (pair.access.empty() || number(pair.access) == number(pair.refresh));
}

TEST_F(AccountConcurrencyTest, RefreshesSignInsAndReadersOnSeveralThreadsNeverSeeAMixedPair) {
    constexpr int refreshers = 4, refreshes_each = 15, signers = 2, sign_ins_each = 20, readers = 3;
    // 4 x 15 = 60 pairs, one for each do_refresh call. A call that finds the account signed out
    // sends nothing, so some answers may stay unused.
    for (int i = 1; i <= refreshers * refreshes_each; ++i) {
        const TokenPair p = numbered("r" + std::to_string(i));
        service.queue("POST /auth/refresh",
                      FakeAnswer::json(200, Json{{"access_token", p.access}, {"refresh_token", p.refresh}}));
    }
    store->pair = numbered("0");

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, mixed{0}, refreshed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < refreshers; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < refreshes_each; ++i) refreshed += account.do_refresh() ? 1 : 0;
        });
    for (int t = 0; t < signers; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < sign_ins_each; ++i) {
                const TokenPair p = numbered("s" + std::to_string(t) + "x" + std::to_string(i));
                account.store_pair(p.access, p.refresh);
                // With 20 sign-ins a thread signs out after i = 6 and i = 13, so refreshes and
                // readers also meet an empty pair.
                if (i % 7 == 6) account.do_logout();
            }
        });
    // The readers are kept apart from the workers because they loop until done is set, which
    // happens only after the workers have been joined.
    std::vector<std::thread> watchers;
    for (int t = 0; t < readers; ++t)
        watchers.emplace_back([&] {
            while (!done) {
                if (!matched(account._tokens())) ++mixed;
                (void)account.is_logged_in();
                ++reads;
            }
        });
    for (auto& w : workers) w.join();
    done = true;
    for (auto& w : watchers) w.join();

    EXPECT_EQ(mixed.load(), 0);
    // Without a single read or successful refresh, zero mixed pairs would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(refreshed.load(), 0);
    EXPECT_TRUE(matched(store->pair));
    // No refresh request was made with a refresh token of a mixed pair either.
    for (const auto& r : service.requests("POST /auth/refresh")) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // check; an empty token or an access token fails it.
        const std::string sent = r.json().value("refresh_token", "");
        EXPECT_EQ(sent.rfind("ref-s3cr3t-", 0), 0u) << sent;
    }
}

TEST_F(AccountConcurrencyTest, ASignOutDuringARefreshIsNotUndoneByItsLatePair) {
    store->pair = numbered("old");
    FakeAnswer slow =
        FakeAnswer::json(200, Json{{"access_token", "acc-s3cr3t-late"}, {"refresh_token", "r"}});
    slow.delay = std::chrono::milliseconds(300);
    service.queue("POST /auth/refresh", slow);

    // Starts as true, so that the false expected below can only come from do_refresh.
    std::atomic<bool> result{true};
    std::thread refresher([&] { result = account.do_refresh(); });
    // Once the service has recorded the request, its answer is still held back for 300 ms; the
    // sign-out has to fall within that time.
    ASSERT_TRUE(test::poll_until([&] { return !service.requests().empty(); }, std::chrono::seconds(10)));
    account.do_logout();  // the refresh's request is in flight: the token lock is free
    refresher.join();

    EXPECT_FALSE(result.load());
    // The late answer was a valid 200 with tokens, yet it is neither stored nor reported as a
    // success.
    EXPECT_EQ(store->pair, TokenPair{});
    EXPECT_FALSE(account.is_logged_in());
}

TEST_F(AccountConcurrencyTest, ASignInDuringARefusedRefreshIsNotEndedByTheRefusal) {
    store->pair = numbered("old");
    FakeAnswer slow;
    // A 401 on the refresh normally empties the stored pair; here the pair has been replaced
    // before the refusal arrives.
    slow.status = 401;
    slow.body = "{}";
    slow.delay = std::chrono::milliseconds(300);
    service.queue("POST /auth/refresh", slow);

    std::atomic<bool> result{true};
    std::thread refresher([&] { result = account.do_refresh(); });
    ASSERT_TRUE(test::poll_until([&] { return !service.requests().empty(); }, std::chrono::seconds(10)));
    account.store_pair("acc-s3cr3t-new", "ref-s3cr3t-new");  // a browser sign-in while the refusal travels
    refresher.join();

    EXPECT_FALSE(result.load());
    // The refusal concerned the old refresh token, so the pair stored since then stays, although
    // the refresh itself reports failure.
    EXPECT_EQ(store->pair, numbered("new"));
    EXPECT_TRUE(account.is_logged_in());
}

// A dictation and a read-back report refused at the same moment: a second refresh would spend the
// refresh token the first one just rotated, which the service counts as reuse.
TEST_F(AccountConcurrencyTest, TwoRequestsRefusedAtOnceMakeOneRefreshAndBothUseItsPair) {
    store->pair = numbered("old");
    FakeAnswer refused = FakeAnswer::json(401, Json::object());
    refused.delay = std::chrono::milliseconds(300);  // both first attempts are in flight together
    // The two queued refusals go to the two first attempts; the standing answer below serves both
    // repeats.
    service.queue("GET /me", refused);
    service.queue("GET /me", refused);
    service.answer("GET /me", FakeAnswer::json(200, Json{{"email", "ik@voorbeeld.nl"}}));
    FakeAnswer rotated =
        FakeAnswer::json(200, Json{{"access_token", "acc-s3cr3t-new"}, {"refresh_token", "ref-s3cr3t-new"}});
    // Holds the refresh open for 200 ms, so that the other thread's 401 arrives while it is still
    // running.
    rotated.delay = std::chrono::milliseconds(200);
    service.queue("POST /auth/refresh", rotated);

    std::optional<std::string> first, second;
    std::thread dictation([&] { first = account.fetch_email(); });
    std::thread readback([&] { second = account.fetch_email(); });
    dictation.join();
    readback.join();

    EXPECT_EQ(first, "ik@voorbeeld.nl");
    EXPECT_EQ(second, "ik@voorbeeld.nl");
    const auto refreshes = service.requests("POST /auth/refresh");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].json(), Json({{"refresh_token", "ref-s3cr3t-old"}}));
    const auto asked = service.requests("GET /me");
    // Two refused attempts and two repeats. Neither repeat can be sent before the refresh has
    // answered, so the first two requests carry the old token and the last two the new one.
    ASSERT_EQ(asked.size(), 4u);
    for (std::size_t i = 0; i < asked.size(); ++i)
        EXPECT_EQ(asked[i].header("Authorization"), i < 2 ? "Bearer acc-s3cr3t-old" : "Bearer acc-s3cr3t-new")
            << i;
    EXPECT_EQ(store->pair, numbered("new"));
}

// Eight threads send five requests each; all 40 must succeed and all 40 must reach the service, so
// none is lost or sent twice.
TEST(HttpClientThreads, ManyRequestsAtOnce) {
    FakeService service;
    service.answer("GET /me", FakeAnswer::json(200, Json{{"email", "a@b.nl"}}));
    constexpr int threads = 8, each = 5;
    std::atomic<int> ok{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = 0; i < each; ++i) {
                HttpRequest r;
                r.url = service.base_url() + "/me";
                const HttpResult result = http_send(r);
                if (result.response && result.response->status == 200) ++ok;
            }
        });
    for (auto& t : pool) t.join();
    EXPECT_EQ(ok.load(), threads * each);
    EXPECT_EQ(service.requests().size(), static_cast<size_t>(threads * each));
}

}  // namespace
}  // namespace mirla
