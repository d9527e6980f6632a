// Codes, token pairs, hand-off and sign-in slowing against a real SQLite file, with the clock in the
// test's hand.
#include "service/accounts/accounts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "service/storage/open_storage.h"
#include "support/temp_home.h"

namespace mirla::service {
namespace {

// Runs Accounts on a SQLite file in a temporary directory and checks its codes, tokens and sign-in
// waits on both sides of their time limits. Each fixture test starts with one registered user and
// a clock that is a plain number, so a test passes time by adding seconds instead of sleeping.
// Sign-in codes are exchanged for token pairs, and pairs that come from one sign-in form a family
// that is revoked together. The setup code test builds two instances of its own on one file, and
// the gate test uses real threads.
class AccountsTest : public ::testing::Test {
  protected:
    test::TempHome home;
    // Members are built in the order they are declared and destroyed in reverse, so home must come
    // first: its path is needed here, and the database is closed before home goes.
    std::unique_ptr<Storage> storage = open_storage((home.path() / "m.sqlite3").string());
    UnixSeconds now = 1'000'000;
    // The clock reads the member at each call, so a test that adds to now moves the time for
    // accounts at once.
    Accounts accounts{*storage, [this] { return now; }, system_random()};
    // Runs before the test body, so the place of first account is already taken in each test of
    // this fixture.
    User ann = *accounts.create_first_user("Ann@Example.nl", "geheim-wachtwoord");

    // Goes through a sign-in code instead of the password, and each call starts a family of its
    // own. ASSERT cannot be used in a function that returns a value, so a failed exchange is
    // recorded and an empty pair is returned.
    TokenPair signed_in() {
        const auto pair = accounts.exchange(accounts.issue_signin_code(ann.id, "http://127.0.0.1:4000/cb"));
        EXPECT_TRUE(pair.has_value());
        return pair.value_or(TokenPair{});
    }
};

TEST_F(AccountsTest, OnlyTheFirstAccountIsCreatedAndAddressesMatchLetterCaseAside) {
    EXPECT_FALSE(accounts.create_first_user("bob@example.nl", "nog-een-wachtwoord").has_value());
    // The address differs from the stored one in letter case and has spaces around it. Both are
    // ignored in the lookup, while the stored spelling stays as it was first typed.
    const auto outcome = accounts.sign_in("  ann@EXAMPLE.nl ", "geheim-wachtwoord", "127.0.0.1");
    ASSERT_TRUE(std::holds_alternative<User>(outcome));
    EXPECT_EQ(std::get<User>(outcome).email, "Ann@Example.nl");
    EXPECT_NE(storage->user_by_id(ann.id)->password_hash.find("$argon2id$"), std::string::npos);
}

TEST_F(AccountsTest, SigninCodeIsOneTimeRandomAndLivesTwoMinutes) {
    const std::string code = accounts.issue_signin_code(ann.id, "http://127.0.0.1:4000/cb");
    // With 6 bits to a base64 character, 22 characters hold 132 bits; 21 would hold only 126.
    EXPECT_GE(code.size(), 22u) << "at least 128 bits";
    EXPECT_NE(code, accounts.issue_signin_code(ann.id, "http://127.0.0.1:4000/cb"));
    // The first code still works although a second was issued after it: a new code does not cancel
    // an earlier one.
    ASSERT_TRUE(accounts.exchange(code).has_value());
    EXPECT_FALSE(accounts.exchange(code).has_value()) << "a second use";

    const std::string late = accounts.issue_signin_code(ann.id, "http://127.0.0.1:4000/cb");
    // The end of the lifetime is exclusive: a code is refused at 120 seconds and still taken at
    // 119.
    now += 120;
    EXPECT_FALSE(accounts.exchange(late).has_value());
    const std::string in_time = accounts.issue_signin_code(ann.id, "http://127.0.0.1:4000/cb");
    now += 119;
    EXPECT_TRUE(accounts.exchange(in_time).has_value());
    EXPECT_FALSE(accounts.exchange("").has_value());
}

TEST_F(AccountsTest, AccessExpiresAfterAnHourAndRefreshAfterThirtyDays) {
    const TokenPair pair = signed_in();
    EXPECT_EQ(accounts.user_for_access(pair.access_token)->id, ann.id);
    now += 3599;
    EXPECT_TRUE(accounts.user_for_access(pair.access_token).has_value());
    // Second 3600 is the first at which the access token is refused.
    now += 1;
    EXPECT_FALSE(accounts.user_for_access(pair.access_token).has_value());

    // The refresh token outlives the access token that came with it. The new pair's thirty days
    // count from this call, so the clock moves 2,592,000 seconds from here.
    const auto next = accounts.refresh(pair.refresh_token);
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(accounts.user_for_access(next->access_token).has_value());
    now += 30 * 86400;
    EXPECT_FALSE(accounts.refresh(next->refresh_token).has_value());
}

TEST_F(AccountsTest, RotationRetiresTheOldTokenAndReuseAfterTheGraceRevokesTheFamily) {
    const TokenPair first = signed_in();
    const TokenPair other = signed_in();
    const auto second = accounts.refresh(first.refresh_token);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->refresh_token, first.refresh_token);

    // Two refreshes that crossed: the late one gets a pair of its own in the same family.
    now += Lifetimes{}.reuse_grace - 1;
    // One second is left of the grace, which counts from the first refresh of this token.
    const auto crossed = accounts.refresh(first.refresh_token);
    ASSERT_TRUE(crossed.has_value()) << "a second use within the grace window";
    EXPECT_NE(crossed->refresh_token, second->refresh_token);
    EXPECT_TRUE(accounts.user_for_access(crossed->access_token).has_value());
    EXPECT_TRUE(accounts.user_for_access(second->access_token).has_value()) << "the first pair stays valid";

    now += 1;
    // The crossed refresh did not restart the grace, so this use falls exactly at its end. The
    // refusal is also what revokes the family, so the checks in the loop below hold only after
    // this call.
    EXPECT_FALSE(accounts.refresh(first.refresh_token).has_value()) << "a rotated token is refused";
    for (const TokenPair* revoked : {&*second, &*crossed}) {
        EXPECT_FALSE(accounts.user_for_access(revoked->access_token).has_value()) << "its family is revoked";
        EXPECT_FALSE(accounts.refresh(revoked->refresh_token).has_value());
    }
    EXPECT_TRUE(accounts.user_for_access(other.access_token).has_value()) << "another sign-in stays";
    EXPECT_TRUE(accounts.refresh(other.refresh_token).has_value());
}

TEST_F(AccountsTest, SigningOutRevokesTheFamilyOfTheRefreshTokenOnly) {
    const TokenPair first = signed_in();
    const TokenPair other = signed_in();
    const auto second = accounts.refresh(first.refresh_token);
    ASSERT_TRUE(second.has_value());
    // Signing out with the newest refresh token also ends the access token of its pair, well
    // before its hour is over.
    accounts.sign_out(second->refresh_token);
    EXPECT_FALSE(accounts.user_for_access(second->access_token).has_value());
    EXPECT_FALSE(accounts.refresh(second->refresh_token).has_value());
    EXPECT_TRUE(accounts.user_for_access(other.access_token).has_value());
    // Unknown and empty tokens must pass without an exception and without touching another family,
    // which the refresh below shows.
    accounts.sign_out("never-issued");
    accounts.sign_out("");
    EXPECT_TRUE(accounts.refresh(other.refresh_token).has_value());
}

TEST_F(AccountsTest, AnExchangeMustMeetWhatTheCodeWasBoundTo) {
    const std::string uri = "http://127.0.0.1:4000/cb";
    // SHA-256 in URL-safe base64, worked out apart from the service.
    const std::string verifier = "een-lang-geheim-van-de-client-met-minstens-43-tekens";
    // The 32 bytes of the hash give 43 characters without padding.
    const std::string challenge = "SGfvImMWT6iaeHHFCPElRSLmezkBKYUBV4kVxHhBatw";
    // As long as the right verifier, 52 characters, so its length cannot be what gets it refused.
    const std::string other_verifier = "een-ander-geheim-dan-dat-van-de-client-met-43-tekens";
    using Text = std::optional<std::string>;
    // An empty challenge issues a code bound to no verifier, and nullopt means the client did not
    // send that field. A missing redirect URI is accepted only for a code without a challenge; one
    // that is sent must match in either case.
    const struct {
        const char* what;
        std::string challenge;
        Text redirect_uri, verifier;
        bool accepted;
    } cases[] = {
        {"a client that sends neither, as today's", "", std::nullopt, std::nullopt, true},
        {"the stored redirect URI alone", "", uri, std::nullopt, true},
        {"another redirect URI", "", "http://127.0.0.1:4001/cb", std::nullopt, false},
        {"a verifier for a code bound to nothing", "", uri, verifier, false},
        {"the right verifier and redirect URI", challenge, uri, verifier, true},
        {"a wrong verifier", challenge, uri, other_verifier, false},
        {"the challenge sent as verifier", challenge, uri, challenge, false},
        {"no verifier for a bound code", challenge, uri, std::nullopt, false},
        {"no redirect URI for a bound code", challenge, std::nullopt, verifier, false},
        {"another redirect URI with the right verifier", challenge, "http://localhost:4000/cb", verifier,
         false},
    };
    for (const auto& c : cases) {
        // Each row needs a code of its own, because the first exchange uses it up whatever the
        // outcome.
        const std::string code = accounts.issue_signin_code(ann.id, uri, c.challenge);
        const auto pair = accounts.exchange(code, ExchangeProof{c.redirect_uri, c.verifier});
        EXPECT_EQ(pair.has_value(), c.accepted) << c.what;
        if (pair) {
            EXPECT_EQ(accounts.user_for_access(pair->access_token)->id, ann.id) << c.what;
        }
        // This proof fits the code in each row, so only the earlier attempt can explain the
        // refusal. Without a challenge the verifier is left out, since sending one would itself be
        // refused.
        const ExchangeProof right{uri, c.challenge.empty() ? Text() : Text(verifier)};
        EXPECT_FALSE(accounts.exchange(code, right).has_value())
            << c.what << ": the code is used up either way, so a wrong guess leaves none to try again";
    }
}

TEST_F(AccountsTest, HandoffCodeIsOneTimeAndLivesAMinute) {
    const std::string code = accounts.issue_handoff_code(ann.id);
    EXPECT_FALSE(accounts.exchange(code).has_value()) << "a hand-off code is no sign-in code";
    // The hand-off is tested with a fresh code, so the test leaves open whether the failed
    // exchange used up the first one.
    const std::string fresh = accounts.issue_handoff_code(ann.id);
    EXPECT_EQ(accounts.take_handoff_code(fresh), ann.id);
    EXPECT_FALSE(accounts.take_handoff_code(fresh).has_value());
    const std::string late = accounts.issue_handoff_code(ann.id);
    // Here too the end is exclusive: at 60 seconds the code is gone.
    now += 60;
    EXPECT_FALSE(accounts.take_handoff_code(late).has_value());
}

TEST_F(AccountsTest, RepeatedFailuresAreSpacedOutPerAccountAndPerAddress) {
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::get<SigninRefused>(accounts.sign_in("ann@example.nl", "fout", "10.0.0.1")).retry_after,
                  0);
    // Four failures cost nothing: they are refused with a retry_after of 0. The fifth is the first
    // to bring a wait.
    const auto fifth = std::get<SigninRefused>(accounts.sign_in("ann@example.nl", "fout", "10.0.0.1"));
    EXPECT_GT(fifth.retry_after, 0);
    // While the wait runs, even the right password from another address is turned away for this account.
    const auto blocked = accounts.sign_in("ann@example.nl", "geheim-wachtwoord", "10.0.0.2");
    ASSERT_TRUE(std::holds_alternative<SigninRefused>(blocked));
    EXPECT_GT(std::get<SigninRefused>(blocked).retry_after, 0);

    now += 3600;
    EXPECT_TRUE(
        std::holds_alternative<User>(accounts.sign_in("ann@example.nl", "geheim-wachtwoord", "10.0.0.2")));
    // The address that guessed keeps its count: guesses at other (unknown) accounts from it are slowed too.
    for (int i = 0; i < 6; ++i) accounts.sign_in("x" + std::to_string(i) + "@example.nl", "fout", "10.0.0.1");
    EXPECT_GT(std::get<SigninRefused>(accounts.sign_in("y@example.nl", "fout", "10.0.0.1")).retry_after, 0);
}

TEST_F(AccountsTest, AttemptCountsDecaySoASlowTrickleNeverLocksTheAccount) {
    // One wrong guess every quarter hour, for a day: each is checked and none makes the next one wait.
    for (int i = 0; i < 96; ++i) {
        // 96 steps of 900 seconds make 86,400, a full day. The count has to fall between guesses,
        // or the fifth would already have to wait.
        now += 900;
        const auto outcome = accounts.sign_in("ann@example.nl", "fout", "10.0.0.1");
        ASSERT_EQ(std::get<SigninRefused>(outcome).retry_after, 0) << "guess " << i;
    }
    EXPECT_TRUE(
        std::holds_alternative<User>(accounts.sign_in("ann@example.nl", "geheim-wachtwoord", "10.0.0.1")));

    // A burst locks the account for a while only: the right password is let in once the wait has passed.
    for (int i = 0; i < 12; ++i) accounts.sign_in("ann@example.nl", "fout", "10.0.0." + std::to_string(i));
    // The twelve guesses came from twelve addresses, and this is a thirteenth, so the wait belongs
    // to the account.
    const auto slowed = accounts.sign_in("ann@example.nl", "geheim-wachtwoord", "10.0.1.1");
    ASSERT_TRUE(std::holds_alternative<SigninRefused>(slowed));
    // Moves the clock by exactly the wait that was reported. Sign-in must work at that very
    // second, so the refused attempt above may not have lengthened the wait.
    now += std::get<SigninRefused>(slowed).retry_after;
    EXPECT_TRUE(
        std::holds_alternative<User>(accounts.sign_in("ann@example.nl", "geheim-wachtwoord", "10.0.1.1")));
}

TEST_F(AccountsTest, ARightPasswordClearsTheCountOfItsAddress) {
    // Four is the most that goes without a wait. If the sign-in below did not clear the count, the
    // first typo after it would be the fifth failure from this address.
    for (int i = 0; i < 4; ++i) accounts.sign_in("ann@example.nl", "fout", "10.0.0.1");
    ASSERT_TRUE(
        std::holds_alternative<User>(accounts.sign_in("ann@example.nl", "geheim-wachtwoord", "10.0.0.1")));
    // Four typos on other accounts from the same address would otherwise add up to a lock.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::get<SigninRefused>(
                      accounts.sign_in("x" + std::to_string(i) + "@example.nl", "fout", "10.0.0.1"))
                      .retry_after,
                  0)
            << i;
}

// Two instances of a public service behind one proxy: the setup code that either printed works through
// either, until it runs out or the first account exists.
TEST(SetupCode, AnyInstanceOnTheDatabaseAcceptsTheCodeThatAnotherPrinted) {
    test::TempHome home;
    const auto file = (home.path() / "m.sqlite3").string();
    UnixSeconds now = 1'000'000;
    // Two separate connections to one file: what one instance knows of the other's codes has to
    // pass through the database.
    const auto storage_a = open_storage(file), storage_b = open_storage(file);
    Accounts a{*storage_a, [&] { return now; }, system_random()};
    Accounts b{*storage_b, [&] { return now; }, system_random()};
    // The second code does not replace the first; both are accepted below.
    const std::string code_a = a.require_setup_code(), code_b = b.require_setup_code();
    EXPECT_NE(code_a, code_b);
    // A code must match as a whole: empty, one character short and one character too long are all
    // refused.
    struct Case {
        Accounts& instance;
        std::string code;
        bool accepted;
    } cases[] = {
        {a, code_a, true},        {a, code_b, true}, {b, code_a, true},
        {b, code_b, true},        {b, {}, false},    {b, code_a.substr(1), false},
        {b, code_a + "x", false},
    };
    // Checking a code does not use it up, as code_a is accepted by a and then again by b.
    for (const auto& c : cases) EXPECT_EQ(c.instance.setup_code_accepts(c.code), c.accepted) << c.code;
    // No account exists yet, so it is the wrong setup code that stops this one.
    EXPECT_FALSE(b.create_first_user("ann@example.nl", "geheim-wachtwoord", "fout").has_value());

    now += a.lifetimes().setup_code;
    EXPECT_FALSE(b.setup_code_accepts(code_a)) << "run out";
    // A new code can be printed after the old ones ran out. It comes from a and is spent through
    // b.
    const std::string fresh = a.require_setup_code();
    const auto ann = b.create_first_user("ann@example.nl", "geheim-wachtwoord", fresh);
    ASSERT_TRUE(ann.has_value());
    EXPECT_TRUE(ann->is_admin);
    EXPECT_FALSE(a.setup_code_accepts(fresh)) << "the first account used every code up";
}

TEST(HashingGate, NoMoreWorkRunsAtOnceThanItHasSlots) {
    HashingGate gate(3);
    std::atomic<int> running{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i)
        threads.emplace_back([&] {
            gate.run([&] {
                const int now_running = ++running;
                int seen = most.load();
                // Raises the maximum without a lock. A failed exchange loads the current value
                // into seen, so the loop tries again only while this thread's count is still
                // higher, and a lower count never overwrites a higher one.
                while (now_running > seen && !most.compare_exchange_weak(seen, now_running)) {
                }
                // Holds the slot long enough for the threads to overlap; without it they might run
                // one after another and never press on the limit.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                --running;
                return ++done;
            });
        });
    for (auto& t : threads) t.join();
    // An upper bound and not an equality, because the scheduler need not let three run at the same
    // moment.
    EXPECT_LE(most.load(), 3);
    EXPECT_EQ(done.load(), 12) << "every piece of work ran once";
}

}  // namespace
}  // namespace mirla::service
