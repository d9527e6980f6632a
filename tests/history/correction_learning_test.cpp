// Learning corrections against the fake service over loopback: each case is the word list the service
// holds, the pairs, the count and the whole request record the learning must leave.
#include "history/correction_learning.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/account.h"
#include "fakes/fake_service.h"
#include "platform/fake/fake_token_store.h"

namespace mirla {
namespace {

using test::FakeAnswer;
using test::FakeService;
using Lines = std::vector<std::string>;

// "METHOD path body (token)" per request, in arrival order.
Lines record_of(const FakeService& service) {
    // The bearer token is part of the line so that a case can prove which token each request
    // carried. A GET with token a1 becomes "GET /corrections (a1)"; a request without a bearer
    // header, such as the expected refresh, gets no suffix.
    Lines lines;
    for (const test::RecordedRequest& r : service.requests()) {
        std::string line = r.method + " " + r.path;
        if (!r.body.empty()) line += " " + r.body;
        const std::string bearer = r.header("Authorization").value_or("");
        // "Bearer " is seven characters, so substr(7) leaves the bare token.
        if (bearer.rfind("Bearer ", 0) == 0) line += " (" + bearer.substr(7) + ")";
        lines.push_back(line);
    }
    return lines;
}

// An answer whose body goes out exactly as written.
FakeAnswer sent_as_is(int status, const char* body, const char* content_type = "application/json") {
    // Taking the body as raw text lets a case send what a JSON builder could not, such as a page
    // of HTML or a list with members of the wrong type.
    FakeAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.content_type = content_type;
    return answer;
}

FakeAnswer word_list(const char* json) { return sent_as_is(200, json); }

// One row of the table below. learnt is the expected return value and record the expected requests
// in order, so a surplus, missing or reordered request fails the case. post_answer comes last with
// a default, so that only rows about the status of the POST need to name it.
struct Case {
    const char* name;
    std::vector<FakeAnswer> get_answers;  // queued for GET /corrections, the last one standing
    std::vector<CorrectionPair> pairs;
    int learnt;
    Lines record;
    FakeAnswer post_answer = sent_as_is(201, "{}");
};

// Canonicals and variants match without regard to case, but a stored canonical keeps its own
// spelling and new forms go at the end of its variants. Each pair is merged into the list as first
// fetched, not into the result of an earlier POST: with "kat, kad" stored, learning "kadt" twice
// sends "kat, kad, kadt" both times and counts 2. A list that cannot be fetched or read does not
// stop the learning; the pairs are then posted on their own.
TEST(LearnCorrections, MergesIntoTheWordListAsFetchedOnce) {
    const FakeAnswer kaat_kat_kad = word_list(R"([{"canonical": "Kaat", "variants": "kat, kad"}])");
    const FakeAnswer empty = word_list("[]");
    const Case cases[] = {
        {"every chosen pair is known already: nothing posted",
         {kaat_kat_kad},
         {{"KAT", "kaat"}, {"kad", "KAAT"}},
         0,
         {"GET /corrections (a1)"}},
        {"stored capitals kept, variants trimmed and empty pieces dropped",
         {word_list(R"([{"canonical": "Kaat", "variants": "kat, , kad "}])")},
         {{"kadt", "KAAT"}},
         1,
         {"GET /corrections (a1)",
          R"(POST /corrections {"canonical":"Kaat","variants":"kat, kad, kadt"} (a1))"}},
        {"two pairs with the same new canonical: each posted with only its own form",
         {empty},
         {{"kat", "kaat"}, {"kad", "kaat"}},
         2,
         {"GET /corrections (a1)", R"(POST /corrections {"canonical":"kaat","variants":"kat"} (a1))",
          R"(POST /corrections {"canonical":"kaat","variants":"kad"} (a1))"}},
        {"the same pair twice: posted and counted twice",
         {kaat_kat_kad},
         {{"kadt", "kaat"}, {"kadt", "kaat"}},
         2,
         {"GET /corrections (a1)",
          R"(POST /corrections {"canonical":"Kaat","variants":"kat, kad, kadt"} (a1))",
          R"(POST /corrections {"canonical":"Kaat","variants":"kat, kad, kadt"} (a1))"}},
        {"the later of two entries with the same lower-cased canonical wins",
         {word_list(R"([{"canonical": "kaat", "variants": "x"}, {"canonical": "KaaT", "variants": "y"}])")},
         {{"kad", "Kaat"}},
         1,
         {"GET /corrections (a1)", R"(POST /corrections {"canonical":"KaaT","variants":"y, kad"} (a1))"}},
        {"an entry without variants and one without canonical",
         {word_list(
             R"([{"canonical": "Kaat"}, {"variants": "q"}, {"canonical": "Pieter", "variants": null}])")},
         {{"peter", "Pieter"}, {"kat", "kaat"}},
         2,
         {"GET /corrections (a1)", R"(POST /corrections {"canonical":"Pieter","variants":"peter"} (a1))",
          R"(POST /corrections {"canonical":"Kaat","variants":"kat"} (a1))"}},
        {"fetch refused: every pair posted alone",
         {sent_as_is(500, R"({"detail": "kapot"})")},
         {{"kadt", "Kaat"}},
         1,
         {"GET /corrections (a1)", R"(POST /corrections {"canonical":"Kaat","variants":"kadt"} (a1))"}},
        {"a word list that is not JSON counts as empty",
         {sent_as_is(200, "<html>", "text/html")},
         {{"kadt", "Kaat"}},
         1,
         {"GET /corrections (a1)", R"(POST /corrections {"canonical":"Kaat","variants":"kadt"} (a1))"}},
        {"a word list that is not an array counts as empty",
         {word_list(R"({"canonical": "Kaat", "variants": "kadt"})")},
         {{"kadt", "Kaat"}},
         1,
         {"GET /corrections (a1)", R"(POST /corrections {"canonical":"Kaat","variants":"kadt"} (a1))"}},
        {"an entry whose members are not texts makes the whole list count as empty",
         {word_list(R"([{"canonical": "Kaat", "variants": "kadt"}, {"canonical": 7, "variants": ["x"]}])")},
         {{"kadt", "Kaat"}},
         1,
         {"GET /corrections (a1)", R"(POST /corrections {"canonical":"Kaat","variants":"kadt"} (a1))"}},
        {"a misheard form with a comma is sent as it stands",
         {kaat_kat_kad},
         {{"ka, at", "Kaat"}},
         1,
         {"GET /corrections (a1)",
          R"(POST /corrections {"canonical":"Kaat","variants":"kat, kad, ka, at"} (a1))"}},
        {"a 401 is refreshed once and the request repeated with the new token",
         {sent_as_is(401, "{}"), empty},
         {{"kadt", "Kaat"}},
         1,
         {"GET /corrections (a1)", R"(POST /auth/refresh {"refresh_token":"r1"})", "GET /corrections (a2)",
          R"(POST /corrections {"canonical":"Kaat","variants":"kadt"} (a2))"}},
        {"only 200 and 201 count",
         {empty},
         {{"kadt", "Kaat"}},
         0,
         {"GET /corrections (a1)", R"(POST /corrections {"canonical":"Kaat","variants":"kadt"} (a1))"},
         sent_as_is(409, R"({"detail": "bestaat al"})")},
        {"200 counts as well as 201",
         {empty},
         {{"kadt", "Kaat"}},
         1,
         {"GET /corrections (a1)", R"(POST /corrections {"canonical":"Kaat","variants":"kadt"} (a1))"},
         sent_as_is(200, "{}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case keeps its request record free of the requests of earlier
        // cases.
        FakeService service;
        // In the 401 case the first GET takes the 401 and the repeated one takes the empty list,
        // which is also left standing for any further GET.
        for (const FakeAnswer& answer : c.get_answers) service.queue("GET /corrections", answer);
        service.answer("GET /corrections", c.get_answers.back());
        service.answer("POST /corrections", c.post_answer);
        // Set up for each case, though one alone expects a refresh; in the others a stray refresh
        // would show up as an extra line in the record.
        service.answer("POST /auth/refresh",
                       FakeAnswer::json(200, {{"access_token", "a2"}, {"refresh_token", "r2"}}));
        auto tokens = std::make_shared<FakeTokenState>();
        // a1 is the access token and r1 the refresh token. The record shows a1 as the bearer, r1
        // in the body of the refresh, and a2 on the requests after it.
        tokens->pair = {"a1", "r1"};
        Account account(service.base_url(), std::make_unique<FakeTokenStore>(tokens));

        EXPECT_EQ(learn_corrections(&account, c.pairs), c.learnt);
        // Compared as a whole, since the count alone would not show a wrong variants text, a
        // second fetch or a POST for a pair already known.
        EXPECT_EQ(record_of(service), c.record);
    }
}

// Both situations must end before any network traffic, with 0 learnt. The null pointer is a valid
// argument and must not be dereferenced.
TEST(LearnCorrections, SignedOutOrLegacyDirectMakesNoRequest) {
    FakeService service;
    service.answer("GET /corrections", sent_as_is(200, "[]"));
    // The token state is left as constructed, without a pair, which is what makes this account
    // signed out.
    Account signed_out(service.base_url(),
                       std::make_unique<FakeTokenStore>(std::make_shared<FakeTokenState>()));
    EXPECT_EQ(learn_corrections(&signed_out, {{"kat", "kaat"}}), 0);
    EXPECT_EQ(learn_corrections(nullptr, {{"kat", "kaat"}}), 0);
    EXPECT_TRUE(service.requests().empty());
}

// Neither pair may count when the connection itself fails, and the failure must come back as a
// plain result, not as an exception.
TEST(LearnCorrections, AServiceThatCannotBeReachedCountsNothing) {
    std::uint16_t port;
    {
        // The service lives just long enough to yield a port number; after this block it is gone,
        // and the address below has nothing of this test behind it.
        FakeService gone;
        port = gone.port();
    }
    auto tokens = std::make_shared<FakeTokenState>();
    // The account needs tokens here: without them learning would return 0 for being signed out and
    // the failed connection would go untested.
    tokens->pair = {"a1", "r1"};
    Account account("http://127.0.0.1:" + std::to_string(port), std::make_unique<FakeTokenStore>(tokens));
    EXPECT_EQ(learn_corrections(&account, {{"kat", "kaat"}, {"kad", "kaat"}}), 0);
    // A failed fetch gives an empty array, not null, so callers can go through the result without
    // a separate check.
    EXPECT_EQ(fetch_corrections(account), Json::array());
}

}  // namespace
}  // namespace mirla
