/*
 * Drives sign-in, sign-out and revoking against a fake service and a test browser. A sign-in opens
 * the login page with a loopback redirect, the browser returns to that port with a code, and the
 * client exchanges the code for a token pair and stores it. do_login() blocks until that is
 * settled and returns the outcome; _login() goes on to fetch the address and reports in the log,
 * which the tests poll. The store's pair, the service's answers and the growing log are shared
 * within a test, so table cases reset the pair and compare only new log text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "account/signin_proof.h"
#include "account/signin_rig.h"
#include "account/signin_test_browser.h"
#include "account/signout_request.h"
#include "support/child_process.h"
#include "support/signin_raw_client.h"

namespace mirla {
namespace {

using test::FakeAnswer;
using test::TestBrowser;
using testing::HasSubstr;

using test::answered;
using test::NEW;
using test::OLD;
// The browser brings the code escaped; the client must send it decoded.
// The test browser adds the state of the sign-in page, as the service hands it back.
const char* const QUERY_WITH_CODE = "code=c0de-s3cr3t%2Fx%2By";
// The decoded form of the code above: %2F is the slash and %2B the plus. The plus also catches
// decoding twice, since a second pass would turn it into a space.
const char* const CODE = "c0de-s3cr3t/x+y";

// The answer to both an exchange and a refresh, which have the same two fields.
FakeAnswer tokens(const TokenPair& pair, int status = 200) {
    return FakeAnswer::json(status, Json{{"access_token", pair.access}, {"refresh_token", pair.refresh}});
}

// What the pill's e-mail box received.
class EmailRecord {
  public:
    // The returned function keeps a pointer to this record, so the record must outlive whatever
    // holds the sink. An empty optional is stored like an address, which lets a test tell
    // "cleared" from "never called".
    EmailSink sink() {
        return [this](std::optional<std::string> address) {
            std::lock_guard lock(mutex_);
            stored_.push_back(std::move(address));
        };
    }
    // Returns a copy made under the lock, so a test can compare it while a sign-in on another
    // thread may still add to it.
    std::vector<std::optional<std::string>> stored() const {
        std::lock_guard lock(mutex_);
        return stored_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::optional<std::string>> stored_;
};

class SigninFlowTest : public test::SigninRig {
  protected:
    // A member of the fixture, so it outlives the locals of a test body that hold its sink.
    EmailRecord email;

    std::shared_ptr<WebAccount> web_with(TestBrowser& browser, bool legacy_direct = false) {
        WebAccount::Options options;
        options.legacy_direct = legacy_direct;
        options.open_browser = browser.opener();
        options.store_email = email.sink();
        // Long enough for a slow machine: the browser should return well within it. Tests that
        // want the wait to run out set their own short bound.
        options.bounds.connection_wait = std::chrono::seconds(20);
        options.bounds.request_wait = std::chrono::seconds(2);
        return WebAccount::create(account, options);
    }
    // Whether `line` shows in the log after its first `from` bytes, within a generous bound.
    bool log_shows(const std::string& line, std::size_t from = 0) {
        // Each look collects what was printed since the last one. `from` is an offset into the
        // whole log, so a caller can skip an equal line from an earlier case.
        return test::poll_until([&] { return log().find(line, from) != std::string::npos; },
                                std::chrono::seconds(30));
    }
    // Nothing listens there any more. (Binding it again may still wait for the answered connection's
    // TIME_WAIT to pass: the server closes first.)
    static bool port_is_free(std::uint16_t port) { return port != 0 && !test::RawClient(port).connected(); }
};

TEST_F(SigninFlowTest, ASignInStoresThePairAndFetchesTheAddress) {
    // Starting from an old pair shows two things below: that the new pair replaces it, and that
    // the exchange does not send the old access token along.
    store->pair = OLD;
    service.answer("POST /auth/exchange", tokens(NEW));
    service.answer("GET /me", FakeAnswer::json(200, Json{{"email", "ik@voorbeeld.nl"}}));
    TestBrowser browser(service.base_url(), QUERY_WITH_CODE);

    web_with(browser)->_login();
    // This line is the sign that the sign-in has finished; the requests, the stored pair and the
    // address are read only after it.
    ASSERT_TRUE(log_shows("[OK] ingelogd als ik@voorbeeld.nl\n"));

    const std::string port = std::to_string(browser.redirect_port());
    EXPECT_THAT(browser.opened(),
                testing::ElementsAre(service.base_url() + "/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                                     port + "%2Fcb&state=" + browser.state() + "&code_challenge=" +
                                     browser.code_challenge() + "&code_challenge_method=S256"));
    // At 6 bits a character, 256 bits need 42.67 characters, so 43 without padding.
    EXPECT_EQ(browser.state().size(), 43u) << "256 random bits";
    // Cuts the answer at the blank line and compares the whole header block, so an extra header
    // would fail as well.
    EXPECT_EQ(browser.answer().substr(0, browser.answer().find("\r\n\r\n")),
              "HTTP/1.0 302 Found\r\nLocation: " + service.base_url() +
                  "/ingelogd\r\nContent-Type: text/html; charset=utf-8");
    const auto exchanges = service.requests("POST /auth/exchange");
    ASSERT_EQ(exchanges.size(), 1u);
    const Json exchanged = exchanges[0].json();
    EXPECT_EQ(exchanged.value("code", ""), CODE);
    // The same address that the page got escaped in its query stands here unescaped, because it
    // travels as a JSON string.
    EXPECT_EQ(exchanged.value("redirect_uri", ""), "http://127.0.0.1:" + port + "/cb");
    const std::string verifier = exchanged.value("code_verifier", "");
    EXPECT_EQ(verifier.size(), 43u) << "256 random bits";
    // The page carries only the hash of the verifier; the verifier itself first appears in the
    // exchange. That lets a service check that both come from the same client.
    EXPECT_EQ(s256_challenge(verifier), browser.code_challenge())
        << "the page carried the verifier's challenge";
    // The state is visible in the page's address, so a verifier equal to it would be given away
    // before the exchange.
    EXPECT_NE(verifier, browser.state());
    EXPECT_EQ(exchanged.size(), 3u);
    EXPECT_EQ(exchanges[0].header("Content-Type"), "application/json");
    EXPECT_EQ(exchanges[0].header("Authorization"), std::nullopt);
    const auto me = service.requests("GET /me");
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0].header("Authorization"), "Bearer " + NEW.access);
    EXPECT_EQ(account->_tokens(), NEW);
    EXPECT_THAT(email.stored(), testing::ElementsAre(std::optional<std::string>("ik@voorbeeld.nl")));
    EXPECT_TRUE(port_is_free(browser.redirect_port()));
}

// A service from before state and challenge: it ignores them on the page and at the exchange and sends
// the browser back with the code alone.
TEST_F(SigninFlowTest, AServiceThatHandsNoStateBackStillSignsIn) {
    // No answer is set for GET /me, as do_login() ends once the pair is stored.
    service.answer("POST /auth/exchange", tokens(NEW));
    TestBrowser browser(service.base_url(), QUERY_WITH_CODE, /*hands_back_state=*/false);
    EXPECT_TRUE(web_with(browser)->do_login());
    EXPECT_THAT(browser.answer(), testing::StartsWith("HTTP/1.0 302 Found\r\n"));
    ASSERT_EQ(service.requests("POST /auth/exchange").size(), 1u);
    EXPECT_EQ(service.requests("POST /auth/exchange")[0].json().value("code", ""), CODE);
    EXPECT_EQ(account->_tokens(), NEW);
}

// The address is a separate step after the pair is stored: when GET /me fails, the pair stays, the
// log names an unknown address and the e-mail box receives an empty value.
TEST_F(SigninFlowTest, WithoutAnAddressTheSignInStillCounts) {
    service.answer("POST /auth/exchange", tokens(NEW));
    service.answer("GET /me", answered(500, "{}"));
    TestBrowser browser(service.base_url(), QUERY_WITH_CODE);

    web_with(browser)->_login();
    ASSERT_TRUE(log_shows("[OK] ingelogd als (adres onbekend)\n"));
    EXPECT_EQ(account->_tokens(), NEW);
    EXPECT_THAT(email.stored(), testing::ElementsAre(std::nullopt));
}

// `signed_in` is what do_login() returns, and `pair_after` is what the store holds afterwards.
// They are separate because an answer can replace the pair and still be no sign-in.
struct ExchangeCase {
    const char* name;
    FakeAnswer answer;
    bool signed_in;
    TokenPair pair_after;
    const char* logged;  // empty: nothing
};

// An error status or an unreadable answer is logged and leaves the old pair alone. A 200 with a
// JSON object is stored as it comes, with missing fields as empty text: without tokens the old
// pair gives way to an empty one, do_login() returns false and nothing is logged. A missing
// refresh token is no obstacle to a sign-in.
TEST_F(SigninFlowTest, TheExchangeAnswerDecidesByTable) {
    const FakeAnswer cut = test::cut_off();
    const ExchangeCase cases[] = {
        {"200 with a pair", tokens(NEW), true, NEW, ""},
        {"201 with a pair", tokens(NEW, 201), true, NEW, ""},
        {"401", answered(401, R"({"detail":"bad code"})"), false, OLD,
         "[!] login-exchange faalde: status 401\n"},
        {"400", answered(400, "{}"), false, OLD, "[!] login-exchange faalde: status 400\n"},
        {"503", answered(503, "<html>"), false, OLD, "[!] login-exchange faalde: status 503\n"},
        {"200 not JSON", answered(200, "access_token=acc-s3cr3t-x"), false, OLD,
         "[!] login-exchange faalde: "},
        {"200 a JSON array", answered(200, "[\"acc-s3cr3t-x\"]"), false, OLD, "[!] login-exchange faalde: "},
        {"200 a token that is not text", FakeAnswer::json(200, Json{{"access_token", 7}}), false, OLD,
         "[!] login-exchange faalde: "},
        {"cut off", cut, false, OLD, "[!] login-exchange faalde: "},
        {"200 without tokens", FakeAnswer::json(200, Json::object()), false, TokenPair{}, ""},
        {"200 with an empty access token", tokens({"", "ref-s3cr3t-only"}), false,
         TokenPair{"", "ref-s3cr3t-only"}, ""},
        {"200 without a refresh token", FakeAnswer::json(200, Json{{"access_token", NEW.access}}), true,
         TokenPair{NEW.access, ""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have stored another pair; without this reset "unchanged" could not
        // be told from "replaced".
        store->pair = OLD;
        service.queue("POST /auth/exchange", c.answer);
        TestBrowser browser(service.base_url(), QUERY_WITH_CODE);
        const std::size_t log_before = log().size();

        EXPECT_EQ(web_with(browser)->do_login(), c.signed_in);

        EXPECT_EQ(account->_tokens(), c.pair_after);
        // Being logged in depends on the access token alone; a refresh token by itself does not
        // count.
        EXPECT_EQ(account->is_logged_in(), !c.pair_after.access.empty());
        const std::string logged = log().substr(log_before);
        if (*c.logged)
            EXPECT_THAT(logged, testing::StartsWith(c.logged));
        else
            EXPECT_EQ(logged, "");
        // The server must be gone after a failed exchange too, not only after a sign-in.
        EXPECT_TRUE(port_is_free(browser.redirect_port()));
    }
    // One exchange per case: a failed one is not repeated, and no queued answer is left over for
    // the next case.
    EXPECT_EQ(service.requests("POST /auth/exchange").size(), std::size(cases));
    // do_login() does not ask for the address, not even after a success.
    EXPECT_TRUE(service.requests("GET /me").empty());
}

// Covers a query without a code, with an empty code and with a bare "code" that has no value. The
// browser then gets a plain 200 page and no redirect.
TEST_F(SigninFlowTest, ABrowserWithoutACodeSeesThePageAndNothingIsExchanged) {
    store->pair = OLD;
    for (const char* query : {"", "code=", "error=access_denied&code"}) {
        SCOPED_TRACE(query);
        TestBrowser browser(service.base_url(), query);
        EXPECT_FALSE(web_with(browser)->do_login());
        EXPECT_THAT(browser.answer(),
                    testing::StartsWith("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"));
        EXPECT_THAT(browser.answer(), testing::Not(HasSubstr("Location")));
    }
    // The test browser goes straight to the redirect without loading the login page from the
    // service, so an empty list means that the client itself sent nothing.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(account->_tokens(), OLD);
    EXPECT_EQ(log(), "");

    // do_login() was silent above; the line about a failed or cancelled sign-in comes from
    // _login(). The e-mail box is not called at all, not even to clear it.
    TestBrowser browser(service.base_url(), "");
    web_with(browser)->_login();
    EXPECT_TRUE(log_shows("[!] inloggen mislukt of geannuleerd\n"));
    EXPECT_TRUE(email.stored().empty());
}

TEST_F(SigninFlowTest, NoBrowserWithinTheWaitClosesTheServerAndFreesThePort) {
    store->pair = OLD;
    TestBrowser browser(service.base_url());  // the user closed the tab
    WebAccount::Options options;
    options.open_browser = browser.opener();
    // Without a query the test browser never comes back, so do_login() waits this out in full; the
    // short bound keeps the test quick.
    options.bounds.connection_wait = std::chrono::milliseconds(300);
    const auto web = WebAccount::create(account, options);

    EXPECT_FALSE(web->do_login());

    ASSERT_EQ(browser.opened().size(), 1u);
    EXPECT_TRUE(port_is_free(browser.redirect_port()));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(account->_tokens(), OLD);
}

using SigninFlowDeathTest = SigninFlowTest;

TEST_F(SigninFlowDeathTest, AServerThatCannotBeCreatedIsLoggedAndGivesNoSignIn) {
    // In this style the child starts the test program anew and runs this test up to the death
    // statement, which avoids forking a process that has several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the fake service runs threads
    TestBrowser browser(service.base_url());
    const auto web = web_with(browser);
    // In a child with no file descriptors left, with its log on standard error where the check reads it.
    const auto sign_in_without_descriptors = [&] {
        // Must come before the limit: with a limit of 0, dup2 could no longer use 1 as its target.
        dup2(2, 1);
        const rlimit none{0, 0};
        // Descriptors that are already open keep working, so the log can still be written, but a
        // new socket fails with "Too many open files".
        setrlimit(RLIMIT_NOFILE, &none);
        // The login address contains the server's port, so without a server no browser may be
        // opened; the exit code below checks this together with the result.
        const bool signed_in = web->do_login();
        // _exit: the leak check at exit could not work without descriptors.
        _exit(signed_in || !browser.opened().empty() ? 1 : 0);
    };
    EXPECT_EXIT(sign_in_without_descriptors(), testing::ExitedWithCode(0),
                std::string("^") + test::LOG_TIME_PATTERN +
                    "\\[!\\] kon loopback-server niet starten: Too many open files\n$");
}

// A service without the route answers 404, which counts as done: the user is signed out here either way.
TEST_F(SigninFlowTest, SignOutEmptiesThePairAndTheAddressAndAsksTheServiceToRevokeInTheBackground) {
    store->pair = OLD;
    TestBrowser browser(service.base_url());
    FakeAnswer no_route = answered(404, "{}");
    // Twice the one second allowed to _logout() below, so a sign-out that waited for the answer
    // would fail the time check.
    no_route.delay = std::chrono::seconds(2);
    service.answer("POST /auth/logout", no_route);
    const auto started = std::chrono::steady_clock::now();
    web_with(browser)->_logout();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1))
        << "no wait for the service";
    EXPECT_EQ(account->_tokens(), TokenPair{});
    EXPECT_FALSE(account->is_logged_in());
    EXPECT_THAT(email.stored(), testing::ElementsAre(std::nullopt));

    ASSERT_TRUE(test::poll_until([&] { return !service.requests("POST /auth/logout").empty(); },
                                 std::chrono::seconds(10)));
    const auto revoke = service.requests("POST /auth/logout");
    ASSERT_EQ(revoke.size(), 1u);
    // The request carries the old refresh token although the store is already empty, so the token
    // has to be taken before the pair is cleared.
    EXPECT_EQ(revoke[0].json(), Json({{"refresh_token", OLD.refresh}}));
    EXPECT_EQ(revoke[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_TRUE(browser.opened().empty());
    // The 404 comes after two seconds and is ignored without a line.
    EXPECT_FALSE(test::poll_until([&] { return log() != "[OK] uitgelogd\n"; }, std::chrono::seconds(4)))
        << log();
}

// Calls the revoke request directly, without a sign-out around it, to see its result and log line
// for one answer at a time. Both 204 and 404 count as done and log nothing.
TEST_F(SigninFlowTest, TheRevokeRequestJudgesTheAnswerByTable) {
    const struct {
        const char* name;
        FakeAnswer answer;
        bool done;
        const char* logged;
    } cases[] = {
        {"204 revoked", answered(204, ""), true, ""},
        {"404 a service without the route", answered(404, "{}"), true, ""},
        {"500", answered(500, "{}"), false, "[!] afmelden bij de dienst mislukt: status 500\n"},
        {"cut off", test::cut_off(), false, "[!] afmelden bij de dienst mislukt: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.queue("POST /auth/logout", c.answer);
        const std::size_t log_before = log().size();
        EXPECT_EQ(revoke_signin(service.base_url(), OLD.refresh), c.done);
        if (*c.logged)
            EXPECT_THAT(log().substr(log_before), testing::StartsWith(c.logged));
        else
            EXPECT_EQ(log().substr(log_before), "");
    }
    const std::size_t log_before = log().size();
    // A connection that fails outright is reported like a bad answer: false and a line in the log,
    // no exception.
    EXPECT_FALSE(revoke_signin("http://127.0.0.1:1", OLD.refresh)) << "nothing listens there";
    EXPECT_THAT(log().substr(log_before), testing::StartsWith("[!] afmelden bij de dienst mislukt: "));
}

// What the user was told, from any thread.
class NoticeRecord {
  public:
    // Like the e-mail sink, the function points back to this record, which must therefore live
    // longer than the account that uses it.
    UserNotice sink() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex_);
            told_.push_back(text);
        };
    }
    std::vector<std::string> told() const {
        std::lock_guard lock(mutex_);
        return told_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> told_;
};

// Three writes meet a store that refuses them: the pair of a sign-in, the pair of a refresh and
// the emptying at sign-out. None may be reported as a success, and the old pair stays in place
// after all three.
TEST_F(SigninFlowTest, AStoreThatRefusesThePairIsNoSignInAndARefusedSignOutKeepsTheUserSignedIn) {
    service.answer("POST /auth/exchange", tokens(NEW));
    service.answer("GET /me", FakeAnswer::json(200, Json{{"email", "ik@voorbeeld.nl"}}));
    store->pair = OLD;
    // From here on the store refuses to write and gives this text as the reason, which returns in
    // the log line below.
    store->write_error = "keyring locked";
    TestBrowser browser(service.base_url(), QUERY_WITH_CODE);
    NoticeRecord notices;
    WebAccount::Options options;
    options.open_browser = browser.opener();
    options.store_email = email.sink();
    options.notify = notices.sink();
    const auto web = WebAccount::create(account, options);

    // The service accepted the exchange; only the store failed. A pair that cannot be kept is no
    // sign-in, so the address is not stored either.
    EXPECT_FALSE(web->do_login());
    EXPECT_EQ(log(), "[!] kon tokens niet opslaan: keyring locked\n");
    EXPECT_TRUE(email.stored().empty());

    service.answer("POST /auth/refresh", tokens(NEW));
    EXPECT_FALSE(account->do_refresh()) << "a refreshed pair the store refused is no new token";
    // The refresh did reach the service, so the false result comes from the refused write and not
    // from a missing request.
    EXPECT_EQ(service.requests("POST /auth/refresh").size(), 1u);

    // Puts an address in the box first: a sign-out that cleared it would add an empty value, and
    // the comparison below would see two entries.
    email.sink()("ik@voorbeeld.nl");
    web->_logout();
    EXPECT_THAT(log(), HasSubstr("[!] uitloggen mislukt\n"));
    EXPECT_THAT(log(), testing::Not(HasSubstr("[OK] uitgelogd")));
    EXPECT_EQ(account->_tokens(), OLD);
    EXPECT_THAT(email.stored(), testing::ElementsAre(std::optional<std::string>("ik@voorbeeld.nl")));
    // A revoke would be sent in the background, so its absence can only be watched for during a
    // short time.
    EXPECT_FALSE(test::poll_until([&] { return !service.requests("POST /auth/logout").empty(); },
                                  std::chrono::milliseconds(300)))
        << "a sign-out that did not take revokes nothing";
    // One notice in total, and it is about the sign-out: the refused sign-in and refresh before it
    // appear only in the log.
    ASSERT_EQ(notices.told().size(), 1u);
    EXPECT_THAT(notices.told()[0], HasSubstr("Uitloggen is mislukt"));
}

// The notice's address is the whole sign-in page with its redirect, and the sign-in waits for the user who
// opens it by hand: the service sends that browser back to the client like any other.
TEST_F(SigninFlowTest, ABrowserThatCannotBeOpenedLeavesAnAddressThatSignsInByHand) {
    service.answer("POST /auth/exchange", tokens(NEW));
    const std::string told_prefix = "Mirla kon geen browser openen. Open dit adres zelf in een browser: ";
    TestBrowser by_hand(service.base_url(), QUERY_WITH_CODE);
    std::vector<std::string> told;
    std::vector<std::string> tried;
    WebAccount::Options options;
    // Fails like a missing browser: it returns false and fills `error`, whose text must end up in
    // the log line checked below.
    options.open_browser = [&](const std::string& url, std::string& error) {
        tried.push_back(url);
        error = "xdg-open eindigde met status 3";
        return false;
    };
    options.notify = [&](const std::string& text) {
        told.push_back(text);
        std::string ignored;
        // Plays the user: cuts the address out of the notice and opens it in the second browser
        // while do_login() is still under way. The server must be listening by the time the notice
        // is given, or this browser would find nothing.
        if (text.starts_with(told_prefix)) by_hand.opener()(text.substr(told_prefix.size()), ignored);
    };
    options.bounds.connection_wait = std::chrono::seconds(20);
    const auto web = WebAccount::create(account, options);

    EXPECT_TRUE(web->do_login());

    ASSERT_EQ(tried.size(), 1u);
    // Exactly one notice, with the very address that could not be opened, so the state and
    // challenge in it are the ones this sign-in expects.
    EXPECT_THAT(told, testing::ElementsAre(told_prefix + tried[0]));
    EXPECT_EQ(tried[0], service.base_url() + "/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                            std::to_string(by_hand.redirect_port()) + "%2Fcb&state=" + by_hand.state() +
                            "&code_challenge=" + by_hand.code_challenge() + "&code_challenge_method=S256");
    EXPECT_EQ(log(), "[!] kon geen browser openen voor inloggen: xdg-open eindigde met status 3\n");
    EXPECT_THAT(by_hand.answer(), testing::StartsWith("HTTP/1.0 302 Found\r\n"));
    EXPECT_EQ(account->_tokens(), NEW);
}

// The decision depends on the mode and the access token. A pair with only a refresh token counts
// as signed out and starts a sign-in; legacy direct mode never starts one.
TEST_F(SigninFlowTest, TheFirstSignInStartsOnlyWhenSignedOutAndNotInLegacyDirectMode) {
    struct Start {
        const char* name;
        bool legacy_direct;
        TokenPair pair;
        bool starts;
    };
    const Start starts[] = {
        {"legacy direct, signed out", true, {}, false},
        {"legacy direct, signed in", true, OLD, false},
        {"signed in", false, OLD, false},
        {"only a refresh token", false, {"", "ref-s3cr3t-only"}, true},
        {"signed out", false, {}, true},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.name);
        store->pair = s.pair;
        TestBrowser browser(service.base_url(), "");  // comes back without a code
        // Two of the cases log the same line. Without this offset the second would be satisfied by
        // the line of the first.
        const std::size_t log_before = log().size();

        start_first_signin(*web_with(browser, s.legacy_direct));

        if (s.starts) {
            ASSERT_TRUE(log_shows("[!] inloggen mislukt of geannuleerd\n", log_before));
            EXPECT_EQ(browser.opened().size(), 1u);
        } else {
            // A sign-in that started would open the browser before anything else.
            EXPECT_FALSE(
                test::poll_until([&] { return !browser.opened().empty(); }, std::chrono::milliseconds(300)));
            EXPECT_EQ(log().substr(log_before), "");
        }
        // A sign-in that ends without a code leaves the pair as it was, including a lone refresh
        // token.
        EXPECT_EQ(account->_tokens(), s.pair);
    }
    EXPECT_TRUE(service.requests().empty());
}

// Two sign-ins overlap on purpose. Each listens on its own port, and the pair that is stored last
// remains, regardless of which sign-in began first.
TEST_F(SigninFlowTest, TwoSignInsAtOnceEachHaveTheirOwnServerAndTheLastPairStands) {
    // Queued answers go out in the order of the exchanges, not of the sign-ins: the second sign-in
    // exchanges first and gets OLD, the first gets NEW.
    service.queue("POST /auth/exchange", tokens(OLD));
    service.queue("POST /auth/exchange", tokens(NEW));
    // `first` has no query, so it records the address but does not return by itself; the test
    // returns in its place below.
    TestBrowser first(service.base_url()), second(service.base_url(), QUERY_WITH_CODE);
    const auto waiting = web_with(first);
    std::thread first_signin([&] { EXPECT_TRUE(waiting->do_login()); });
    // The port is known only once the page has been opened, so this also ensures that the first
    // sign-in is waiting before the second begins.
    ASSERT_TRUE(test::poll_until([&] { return first.redirect_port() != 0; }, std::chrono::seconds(10)));

    // The second completes while the first still waits; then the first's browser comes back.
    EXPECT_TRUE(web_with(second)->do_login());
    EXPECT_EQ(account->_tokens(), OLD);
    EXPECT_NE(first.redirect_port(), second.redirect_port());
    EXPECT_THAT(test::raw_exchange(first.redirect_port(),
                                   "GET /cb?code=c0de-s3cr3t-2&state=" + first.state() + " HTTP/1.1\r\n\r\n"),
                testing::StartsWith("HTTP/1.0 302 Found\r\n"));
    // do_login() returns after the pair is stored, so joining first makes the check of NEW
    // reliable.
    first_signin.join();
    EXPECT_EQ(account->_tokens(), NEW);
    ASSERT_EQ(service.requests("POST /auth/exchange").size(), 2u);
    // The second exchange carries the first sign-in's code, which shows that the answer reached
    // the sign-in that was waiting for it.
    EXPECT_EQ(service.requests("POST /auth/exchange")[1].json().value("code", ""), "c0de-s3cr3t-2");
}

}  // namespace
}  // namespace mirla
