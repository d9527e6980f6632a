/*
 * Checks the account's rules for access and refresh tokens against a fake service that gives
 * prepared answers. A test plants a pair in the shared token store, queues answers for each
 * endpoint, makes a call, and then compares the result, the recorded requests, the pair left in
 * the store and the log. The central path is a request refused with 401, one refresh, and one
 * repeat with the new access token. Around it stand the refreshes that fail or are lost, broken
 * connections, and plain sign-in and sign-out.
 */
#include "account/account.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "account/log_watch.h"
#include "fakes/fake_service.h"
#include "platform/fake/fake_token_store.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

using test::FakeAnswer;
using test::FakeService;
using test::RecordedRequest;

// OLD is the pair planted before a call and NEW the one a refresh hands out. They differ in both
// halves, so a comparison of whole pairs also catches a half that was not replaced.
const TokenPair OLD{"acc-s3cr3t-old", "ref-s3cr3t-old"};
const TokenPair NEW{"acc-s3cr3t-new", "ref-s3cr3t-new"};

FakeAnswer status_only(int status, std::string body = "{}") {
    FakeAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

FakeAnswer refreshed(const TokenPair& pair) {
    return FakeAnswer::json(200, Json{{"access_token", pair.access}, {"refresh_token", pair.refresh}});
}

// Announces a 200 with 4000 bytes but breaks off after 100, so the client meets a transport
// failure and not a short answer.
FakeAnswer cut_off() {
    FakeAnswer a = status_only(200, std::string(4000, 'x'));
    a.cut_after = 100;
    return a;
}

class AccountTest : public test::LogWatchedTest {
  protected:
    test::TempHome home;  // the first use reads the settings file of this home
    FakeService service;
    // Shared with the account's token store, so a test can set the pair behind the account's back
    // and see what it kept.
    std::shared_ptr<FakeTokenState> store = std::make_shared<FakeTokenState>();
    Account account{service.base_url(), std::make_unique<FakeTokenStore>(store)};

    // The service's record grows throughout a test. A test notes its size before a call and passes
    // that as `first`, to get only the requests that call made; a `first` beyond the end gives an
    // empty list.
    std::vector<RecordedRequest> requests_since(size_t first) const {
        auto all = service.requests();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }
};

// One request that carries the access token, as each caller of the refresh-and-retry rule makes it.
struct Caller {
    const char* name;
    // Method and path in the form "GET /me", used both as the key for queueing answers and to
    // compare with the recorded request.
    const char* endpoint;
    std::function<std::string(Account&)> call;  // the caller's result in words
    // The expected words when the repeated request gets a 200, and when it is refused with a
    // second 401.
    std::string after_success, after_second_401;
};

// Turns a response into text, so that callers with different result types can share one
// comparison; "none" stands for no response.
std::string described(const std::optional<HttpResponse>& r) {
    return r ? "status " + std::to_string(r->status) + " " + r->body : "none";
}

// Each entry reduces its result to words. The word list and report calls pass the method in lower
// case while the endpoint is in capitals, so the tests also require that the method arrives in
// capitals. The e-mail fetch returns no status, which is why its second 401 reads "none".
const Caller CALLERS[] = {
    {"word list fetch", "GET /corrections",
     [](Account& a) { return described(a._authed("get", "/corrections")); },
     "status 200 {\"email\":\"ik@voorbeeld.nl\"}", "status 401 {}"},
    {"read-back report", "POST /vocab-questions/edit",
     [](Account& a) {
         return described(a._authed("post", "/vocab-questions/edit",
                                    Json{{"ingevoegd", "Goedemorgen."}, {"teruggelezen", "Goedemiddag."}}));
     },
     "status 200 {\"email\":\"ik@voorbeeld.nl\"}", "status 401 {}"},
    {"e-mail fetch", "GET /me", [](Account& a) { return a.fetch_email().value_or("none"); },
     "ik@voorbeeld.nl", "none"},
    {"transcription", "POST /transcribe",
     [](Account& a) {
         // This caller builds the whole request itself and sets no Authorization header;
         // send_authorised has to add it, and to replace it for the repeat.
         HttpRequest r;
         r.method = "POST";
         r.url = a.base_url() + "/transcribe";
         // The length 6 is needed because the text holds a zero byte: without it the string would
         // end after "RIFF" and the upload would carry no binary data.
         r.multipart = {{"file", std::string("RIFF\0\x01", 6), "audio.wav", "audio/wav"},
                        {"language", "nl", std::nullopt, std::nullopt}};
         const AuthorisedResult result = a.send_authorised(r);
         // Asked first, because a signed-out account sends nothing and there is no HTTP result to
         // describe.
         if (result.signed_out) return std::string("signed out");
         return result.http.response ? "status " + std::to_string(result.http.response->status) + " " +
                                           result.http.response->body
                                     : "error " + result.http.error;
     },
     "status 200 {\"email\":\"ik@voorbeeld.nl\"}", "status 401 {}"},
};

TEST_F(AccountTest, SignedOutMeansNoRequestAndNoLogLine) {
    // The second pair shows that a refresh token alone does not count as signed in, and that these
    // calls do not use it to fetch an access token.
    const TokenPair signed_out_pairs[] = {{"", ""}, {"", "ref-s3cr3t-only"}};
    for (const auto& pair : signed_out_pairs) {
        store->pair = pair;
        EXPECT_FALSE(account.is_logged_in());
        for (const auto& caller : CALLERS) {
            const std::string result = caller.call(account);
            EXPECT_TRUE(result == "none" || result == "signed out") << caller.name << ": " << result;
        }
    }
    store->pair = {};
    EXPECT_FALSE(account.do_refresh());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(log(), "");
}

TEST_F(AccountTest, A401IsRefreshedOnceAndTheRepeatedAnswerIsFinal) {
    for (const auto& caller : CALLERS) {
        // Four callers with two outcomes each make eight rounds.
        for (const int second_status : {200, 401}) {
            SCOPED_TRACE(std::string(caller.name) + ", repeated answer " + std::to_string(second_status));
            // The previous round left NEW in the store, so each round plants OLD again.
            store->pair = OLD;
            service.queue(caller.endpoint, status_only(401));
            service.queue("POST /auth/refresh", refreshed(NEW));
            service.queue(caller.endpoint, second_status == 200
                                               ? FakeAnswer::json(200, Json{{"email", "ik@voorbeeld.nl"}})
                                               : status_only(401));
            const size_t first = service.requests().size();

            EXPECT_EQ(caller.call(account),
                      second_status == 200 ? caller.after_success : caller.after_second_401);

            const auto seen = requests_since(first);
            // The refused request, the refresh and the repeat. A second 401 starts no further
            // refresh, so the count is three in both outcomes.
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_EQ(seen[0].method + " " + seen[0].path, caller.endpoint);
            EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + OLD.access);
            EXPECT_EQ(seen[1].method + " " + seen[1].path, "POST /auth/refresh");
            // The refresh token travels in the JSON body; the expired access token is not sent
            // along.
            EXPECT_EQ(seen[1].header("Authorization"), std::nullopt);
            EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
            EXPECT_EQ(seen[1].json(), Json({{"refresh_token", OLD.refresh}}));
            EXPECT_EQ(seen[2].method + " " + seen[2].path, caller.endpoint);
            EXPECT_EQ(seen[2].header("Authorization"), "Bearer " + NEW.access);
            // The repeat must carry the same content as the first attempt, for an upload part by
            // part as well. The sizes are asserted first because the loop indexes both lists.
            EXPECT_EQ(seen[2].body, seen[0].body);
            ASSERT_EQ(seen[2].parts.size(), seen[0].parts.size());
            for (size_t i = 0; i < seen[0].parts.size(); ++i)
                EXPECT_EQ(seen[2].parts[i].data, seen[0].parts[i].data);
            // Holds after a second 401 too: refusing the repeat does not end the sign-in.
            EXPECT_EQ(store->pair, NEW);
        }
    }
}

// Whatever the refresh meets, the first 401 is the final answer. Only a refusal of the refresh token
// itself ends the sign-in, so that the menu offers "Inloggen" again; a service that is down, confused or
// cut off leaves the user signed in.
TEST_F(AccountTest, ARefusedRefreshEndsTheSignInAndAFailedOneKeepsIt) {
    struct Case {
        const char* name;
        FakeAnswer refresh;  // the answer to each attempt
        bool ends_sign_in;
        // How many refresh requests the case should cause, and so how many answers are queued. It
        // is 2 where the answer counts as lost and the refresh is sent again.
        size_t refreshes = 1;
    };
    // Only 400 and 401 end the sign-in; 403 does not. A 201 is no success even with tokens in it,
    // and a 200 whose body is not an object with text tokens changes nothing.
    const Case cases[] = {
        {"400", status_only(400), true},
        {"401", status_only(401), true},
        {"403", status_only(403), false},
        {"500", status_only(500, "<html>"), false},
        {"502 twice", status_only(502, "<html>"), false, 2},
        {"201 with tokens",
         FakeAnswer::json(201, Json{{"access_token", "acc-s3cr3t-x"}, {"refresh_token", "r"}}), false},
        {"200 not JSON", status_only(200, "access_token=acc-s3cr3t-x"), false},
        {"200 a JSON array", FakeAnswer::json(200, Json::array({NEW.access, NEW.refresh})), false},
        {"200 a token that is not text",
         FakeAnswer::json(200, Json{{"access_token", 42}, {"refresh_token", "r"}}), false},
        {"cut off twice", cut_off(), false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->pair = OLD;
        // The body is unlike any refresh answer, so the check below can tell that the caller got
        // the first 401 back and not the refresh's answer.
        service.queue("GET /corrections", status_only(401, R"({"detail":"expired"})"));
        for (size_t i = 0; i < c.refreshes; ++i) service.queue("POST /auth/refresh", c.refresh);
        const size_t first = service.requests().size();

        EXPECT_EQ(described(account._authed("get", "/corrections")), R"(status 401 {"detail":"expired"})");

        // The refused request plus its refreshes, and no repeat: two requests for "500", three for
        // "502 twice".
        EXPECT_EQ(requests_since(first).size(), 1 + c.refreshes);
        EXPECT_EQ(store->pair, c.ends_sign_in ? TokenPair{} : OLD);
        EXPECT_EQ(account.is_logged_in(), !c.ends_sign_in);
    }
    EXPECT_EQ(log(), "");
}

// A refresh whose answer was lost (its instance behind the proxy died, or the connection broke) may have
// rotated the pair already: it is sent once more at once with the same token, and the pair it gives is kept.
TEST_F(AccountTest, ARefreshThatNoInstanceAnsweredIsSentOnceMoreAtOnce) {
    for (const auto& [name, lost] : {std::pair{"502", status_only(502, "<html>")},
                                     {"503", status_only(503)},
                                     {"504", status_only(504, "<html>")},
                                     {"cut off", cut_off()}}) {
        SCOPED_TRACE(name);
        store->pair = OLD;
        service.queue("GET /corrections", status_only(401));
        service.queue("POST /auth/refresh", lost);
        service.queue("POST /auth/refresh", refreshed(NEW));
        service.queue("GET /corrections", FakeAnswer::json(200, Json::array()));
        const size_t first = service.requests().size();

        EXPECT_EQ(described(account._authed("get", "/corrections")), "status 200 []");

        const auto seen = requests_since(first);
        // The refused request, the lost refresh, the refresh sent again and the repeat. Requests 1
        // and 2 must both carry the old refresh token, since no new pair has arrived by then.
        ASSERT_EQ(seen.size(), 4u);
        for (size_t i : {1, 2}) EXPECT_EQ(seen[i].json(), Json({{"refresh_token", OLD.refresh}})) << i;
        EXPECT_EQ(seen[3].header("Authorization"), "Bearer " + NEW.access);
        EXPECT_EQ(store->pair, NEW);
    }
}

// An empty JSON object is read as an answer with both tokens missing, which empties the pair. That
// differs from a 200 that is not an object, which leaves the pair alone.
TEST_F(AccountTest, ARefreshAnsweredWithoutTokensSignsOut) {
    store->pair = OLD;
    service.queue("GET /me", status_only(401));
    service.queue("POST /auth/refresh", FakeAnswer::json(200, Json::object()));

    EXPECT_EQ(account.fetch_email(), std::nullopt);

    EXPECT_EQ(store->pair, TokenPair{});
    EXPECT_FALSE(account.is_logged_in());
    // The refused request and the refresh; without an access token there is nothing to repeat the
    // request with.
    EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(AccountTest, ARefreshWithoutANewRefreshTokenMakesTheNextRefreshSilent) {
    store->pair = OLD;
    service.queue("POST /auth/refresh", FakeAnswer::json(200, Json{{"access_token", NEW.access}}));
    EXPECT_TRUE(account.do_refresh());
    // The old refresh token is not kept when the answer brings none. The account stays signed in
    // on its access token, but the next refresh has no token to send and fails without a request,
    // so the count stays at 1.
    EXPECT_EQ(store->pair, (TokenPair{NEW.access, ""}));
    EXPECT_TRUE(account.is_logged_in());

    EXPECT_FALSE(account.do_refresh());
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(AccountTest, ARefreshWithAnEmptyAccessTokenStoresThePairButIsNoSuccess) {
    store->pair = OLD;
    service.queue("POST /auth/refresh",
                  FakeAnswer::json(200, Json{{"access_token", ""}, {"refresh_token", "ref-s3cr3t-kept"}}));
    // Success depends on the access token: the pair is stored as it came, yet the call returns
    // false.
    EXPECT_FALSE(account.do_refresh());
    EXPECT_EQ(store->pair, (TokenPair{"", "ref-s3cr3t-kept"}));
    EXPECT_FALSE(account.is_logged_in());
}

TEST_F(AccountTest, OtherStatusesAreFinalAtOnce) {
    store->pair = OLD;
    // 401 is left out because it alone starts a refresh. A 503 is final for an ordinary request,
    // whereas a refresh that meets one is sent again.
    for (const int status : {200, 201, 400, 403, 404, 500, 503}) {
        service.queue("POST /corrections", status_only(status, "b" + std::to_string(status)));
        const size_t first = service.requests().size();
        // The body differs per status, "b404" for 404, which shows that the answer reaches the
        // caller unchanged.
        EXPECT_EQ(described(account._authed("POST", "/corrections", Json{{"canonical", "x"}})),
                  "status " + std::to_string(status) + " b" + std::to_string(status));
        EXPECT_EQ(requests_since(first).size(), 1u) << status;
    }
    EXPECT_EQ(store->pair, OLD);
    EXPECT_EQ(log(), "");
}

TEST_F(AccountTest, ATransportFailureOfTheFirstAttemptIsLoggedAndNeitherRefreshedNorRepeated) {
    FakeAnswer oversized = status_only(200);
    // Ten bytes over the limit: the client treats the answer as a failed request although its
    // status is 200.
    oversized.body.assign(MAX_RESPONSE_BYTES + 10, ' ');
    const std::pair<const char*, FakeAnswer> faults[] = {{"cut off", cut_off()}, {"oversized", oversized}};
    store->pair = OLD;
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        service.queue("GET /corrections", fault);
        const size_t first = service.requests().size();
        // The log grows across the rounds, so only the text added since this point is checked.
        const size_t log_size = log().size();

        EXPECT_EQ(account._authed("get", "/corrections"), std::nullopt);

        EXPECT_EQ(requests_since(first).size(), 1u);
        const std::string lines = log().substr(log_size);
        // The pattern must match the whole text and allows one line break, at the end, so exactly
        // one line was written.
        EXPECT_THAT(lines, testing::MatchesRegex("woordenlijst-request faalde: [^\n]+\n"));
    }
    EXPECT_EQ(store->pair, OLD);
}

TEST_F(AccountTest, AnUnreachableServiceEndsEveryCallPlainly) {
    std::uint16_t port;
    {
        // Started and ended at once, only to obtain a port on which nothing listens any more.
        FakeService gone;
        port = gone.port();
    }
    Account unreachable("http://127.0.0.1:" + std::to_string(port), std::make_unique<FakeTokenStore>(store));
    store->pair = OLD;
    EXPECT_EQ(unreachable._authed("get", "/corrections"), std::nullopt);
    // Leaving out the first letter accepts both "Connect" and "connect" in the message.
    EXPECT_THAT(log(), testing::MatchesRegex("woordenlijst-request faalde: [^\n]*onnect[^\n]*\n"));
    EXPECT_EQ(unreachable.fetch_email(), std::nullopt);
    EXPECT_FALSE(unreachable.do_refresh());
    EXPECT_EQ(store->pair, OLD);
    // Only the word-list line: the e-mail fetch and the refresh fail silently.
    const std::string all = log();
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1);
}

TEST_F(AccountTest, ATransportFailureOfTheRepeatedAttemptIsLoggedToo) {
    store->pair = OLD;
    service.queue("GET /corrections", status_only(401));
    service.queue("POST /auth/refresh", refreshed(NEW));
    service.queue("GET /corrections", cut_off());

    EXPECT_EQ(account._authed("get", "/corrections"), std::nullopt);

    // The failed repeat is not tried again.
    EXPECT_EQ(service.requests().size(), 3u);
    EXPECT_THAT(log(), testing::MatchesRegex("woordenlijst-request faalde: [^\n]+\n"));
    // The refresh itself succeeded, so its pair stays although the repeat broke off.
    EXPECT_EQ(store->pair, NEW);
}

TEST_F(AccountTest, TheEmailIsTakenOnlyFromA200Object) {
    store->pair = OLD;
    // An address counts only as non-empty text under "email" in an object with status 200. A
    // missing key, null, a number, empty text, an array, bare text and any other status give none.
    const std::pair<FakeAnswer, std::optional<std::string>> answers[] = {
        {FakeAnswer::json(200, Json{{"email", "ik@voorbeeld.nl"}, {"naam", "Ik"}}), "ik@voorbeeld.nl"},
        {FakeAnswer::json(200, Json{{"naam", "Ik"}}), std::nullopt},
        {FakeAnswer::json(200, Json{{"email", nullptr}}), std::nullopt},
        {FakeAnswer::json(200, Json{{"email", 7}}), std::nullopt},
        {FakeAnswer::json(200, Json{{"email", ""}}), std::nullopt},
        {FakeAnswer::json(200, Json::array({Json{{"email", "ik@voorbeeld.nl"}}})), std::nullopt},
        {status_only(200, "ik@voorbeeld.nl"), std::nullopt},
        {FakeAnswer::json(201, Json{{"email", "ik@voorbeeld.nl"}}), std::nullopt},
        {FakeAnswer::json(403, Json{{"email", "ik@voorbeeld.nl"}}), std::nullopt},
        {FakeAnswer::json(500, Json{{"email", "ik@voorbeeld.nl"}}), std::nullopt},
        {cut_off(), std::nullopt},
    };
    for (const auto& [answer, email] : answers) {
        service.queue("GET /me", answer);
        EXPECT_EQ(account.fetch_email(), email) << answer.status << " " << answer.body;
    }
    const auto seen = service.requests("GET /me");
    // One request per answer: neither the 500 nor the cut-off answer is tried again.
    ASSERT_EQ(seen.size(), std::size(answers));
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + OLD.access);
    EXPECT_EQ(seen[0].body, "");
    // Unlike the word list request, a cut-off e-mail fetch writes no log line.
    EXPECT_EQ(log(), "");
}

TEST_F(AccountTest, SignInPairsAreStoredAsGivenAndSignOutEmptiesThemWithoutARequest) {
    // Spaces and tabs are kept, not trimmed. The second pair leaves the user signed out because
    // its access token is empty; the third signs in without a refresh token.
    const TokenPair given[] = {
        {" acc-s3cr3t padded ", "ref-s3cr3t\twith tab"}, {"", "ref-s3cr3t-only"}, {"a", ""}};
    for (const auto& pair : given) {
        account.store_pair(pair.access, pair.refresh);
        EXPECT_EQ(account._tokens(), pair);
        EXPECT_EQ(account.is_logged_in(), !pair.access.empty());
    }
    account.do_logout();
    EXPECT_EQ(account._tokens(), TokenPair{});
    EXPECT_FALSE(account.is_logged_in());
    // Signing out only empties the stored pair; the service is not told.
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace mirla
