/*
 * Checks which address the menu items open in the browser and what the client asks the service
 * before that. With an access token and outside legacy direct mode, the client posts to
 * /auth/handoff and puts the code it gets into the page's query; in the other cases the same page
 * opens without a code. The table test follows the requests, the bearer values and the log for one
 * click per case, and the last test calls the code request directly. The cases share one service,
 * one store and one growing log, so they look only at what was added since they began.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/signin_rig.h"
#include "account/signin_test_browser.h"
#include "support/child_process.h"

namespace mirla {
namespace {

using test::FakeAnswer;
using test::TestBrowser;

using test::answered;
using test::NEW;
using test::OLD;

FakeAnswer handoff(const std::string& code) { return FakeAnswer::json(200, Json{{"code", code}}); }

// Selects the menu call and goes with the fragment expected in the address: #instellingen,
// #woorden or #uitleg.
enum class Item { settings, wordlist, help };

// One menu click: the pair and the queued answers go in; the page, the bearers and the log line
// come out. In the refresh case the first request carries the old token and gets 401, the refresh
// carries no Authorization header ("-"), and the repeat carries the new token and gets the code.
struct HandoffCase {
    const char* name;
    bool legacy_direct;
    TokenPair pair;
    std::vector<std::pair<std::string, FakeAnswer>> answers;  // queued in order
    Item item;
    std::string page;                  // after BASE_URL
    std::vector<std::string> bearers;  // of the requests, in order ("-" for none)
    const char* logged;                // empty: nothing
};

class HandoffTest : public test::SigninRig {
  protected:
};

TEST_F(HandoffTest, TheMenuPagesOpenWithACodeWhenOneCanBeHad) {
    const FakeAnswer cut = test::cut_off();
    // The code is escaped with its slash kept: "h4nd/s3cr3t+x y" becomes "h4nd/s3cr3t%2Bx%20y",
    // and the fragment comes after the query. The 403 case has a code in its body that must not be
    // used, since the status decides first. Only an unreadable or broken-off answer is logged; a
    // refusal or a missing code is silent.
    const HandoffCase cases[] = {
        {"a code",
         false,
         OLD,
         {{"POST /auth/handoff", handoff("h4nd-s3cr3t")}},
         Item::settings,
         "/app?code=h4nd-s3cr3t#instellingen",
         {"Bearer " + OLD.access},
         ""},
        {"401, refresh, repeat, code",
         false,
         OLD,
         {{"POST /auth/handoff", answered(401, "{}")},
          {"POST /auth/refresh",
           FakeAnswer::json(200, Json{{"access_token", NEW.access}, {"refresh_token", NEW.refresh}})},
          {"POST /auth/handoff", handoff("h4nd-s3cr3t-2")}},
         Item::wordlist,
         "/app?code=h4nd-s3cr3t-2#woorden",
         {"Bearer " + OLD.access, "-", "Bearer " + NEW.access},
         ""},
        {"401, failing refresh",
         false,
         OLD,
         {{"POST /auth/handoff", answered(401, "{}")}, {"POST /auth/refresh", answered(400, "{}")}},
         Item::help,
         "/app#uitleg",
         {"Bearer " + OLD.access, "-"},
         ""},
        {"legacy direct mode", true, OLD, {}, Item::settings, "/app#instellingen", {}, ""},
        {"signed out", false, {"", "ref-s3cr3t-only"}, {}, Item::wordlist, "/app#woorden", {}, ""},
        {"a code with a slash and a plus",
         false,
         OLD,
         {{"POST /auth/handoff", handoff("h4nd/s3cr3t+x y")}},
         Item::wordlist,
         "/app?code=h4nd/s3cr3t%2Bx%20y#woorden",
         {"Bearer " + OLD.access},
         ""},
        {"403",
         false,
         OLD,
         {{"POST /auth/handoff", answered(403, "{\"code\":\"h4nd-s3cr3t\"}")}},
         Item::help,
         "/app#uitleg",
         {"Bearer " + OLD.access},
         ""},
        {"no code in the answer",
         false,
         OLD,
         {{"POST /auth/handoff", FakeAnswer::json(200, Json::object())}},
         Item::help,
         "/app#uitleg",
         {"Bearer " + OLD.access},
         ""},
        {"an empty code",
         false,
         OLD,
         {{"POST /auth/handoff", handoff("")}},
         Item::help,
         "/app#uitleg",
         {"Bearer " + OLD.access},
         ""},
        {"not JSON",
         false,
         OLD,
         {{"POST /auth/handoff", answered(200, "code=h4nd-s3cr3t")}},
         Item::settings,
         "/app#instellingen",
         {"Bearer " + OLD.access},
         "[!] handoff mislukt: "},
        {"cut off",
         false,
         OLD,
         {{"POST /auth/handoff", cut}},
         Item::settings,
         "/app#instellingen",
         {"Bearer " + OLD.access},
         "[!] handoff mislukt: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because the refresh case leaves the new pair in the store.
        store->pair = c.pair;
        for (const auto& [endpoint, answer] : c.answers) service.queue(endpoint, answer);
        const std::size_t requests_before = service.requests().size();
        const std::size_t log_before = log().size();
        // A fresh browser per case starts with no opened pages; with a shared one the poll below
        // would succeed at once on the previous case's page.
        TestBrowser browser(service.base_url());
        WebAccount::Options options;
        options.legacy_direct = c.legacy_direct;
        options.open_browser = browser.opener();
        const auto web = WebAccount::create(account, options);

        switch (c.item) {
            case Item::settings:
                web->_open_settings();
                break;
            case Item::wordlist:
                web->_open_wordlist();
                break;
            case Item::help:
                web->_show_help();
                break;
        }
        // The click's result is polled for, not read directly. Once the page has been opened, the
        // requests that led to it are complete and can be compared.
        ASSERT_TRUE(test::poll_until([&] { return !browser.opened().empty(); }, std::chrono::seconds(30)));

        EXPECT_THAT(browser.opened(), testing::ElementsAre(service.base_url() + c.page));
        const auto all = service.requests();
        std::vector<std::string> bearers;
        for (std::size_t i = requests_before; i < all.size(); ++i) {
            // The hand-off request says who asks through its bearer header alone; its body stays
            // empty.
            if (all[i].path == "/auth/handoff") {
                EXPECT_EQ(all[i].body, "");
            }
            bearers.push_back(all[i].header("Authorization").value_or("-"));
        }
        // Compares number and order too, so an extra retry or a needless request fails the case,
        // as does one sent in legacy direct mode.
        EXPECT_EQ(bearers, c.bearers);
        const std::string logged = log().substr(log_before);
        // Only the start is compared, because the rest is the error's own text.
        if (*c.logged)
            EXPECT_THAT(logged, testing::StartsWith(c.logged));
        else
            EXPECT_EQ(logged, "");
    }
}

// Goes through the four combinations of mode and pair. Only legacy off with OLD gives the code; an
// empty access token or legacy mode gives nullopt.
TEST_F(HandoffTest, TheCodeItselfComesBackOnlyWhenSignedInOutsideLegacyDirectMode) {
    service.answer("POST /auth/handoff", handoff("h4nd-s3cr3t"));
    for (const bool legacy : {false, true}) {
        for (const TokenPair& pair : {OLD, TokenPair{}}) {
            store->pair = pair;
            WebAccount::Options options;
            options.legacy_direct = legacy;
            const bool expected = !legacy && !pair.access.empty();
            EXPECT_EQ(WebAccount::create(account, options)->_handoff_code(),
                      expected ? std::optional<std::string>("h4nd-s3cr3t") : std::nullopt)
                << "legacy " << legacy << ", signed in " << !pair.access.empty();
        }
    }
    // The answer stands for any number of requests, so one request in total shows that the other
    // three combinations never asked the service.
    EXPECT_EQ(service.requests("POST /auth/handoff").size(), 1u);
}

}  // namespace
}  // namespace mirla
