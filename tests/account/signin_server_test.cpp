/*
 * Runs the loopback sign-in server on a real port and plays the browser, or an intruder, against
 * it with raw connections. RunningServer opens the server and lets it answer on a second thread; a
 * test sends its requests, compares the bytes that come back and then asks for the code the server
 * ended with. Several tests also require an empty log, so that neither code nor state is written
 * there. Short time bounds keep the cases with silent connections quick.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "account/log_watch.h"
#include "account/loopback_signin_server.h"
#include "account/signin_answer.h"
#include "support/signin_raw_client.h"

namespace mirla {
namespace {

using test::RawClient;
using testing::HasSubstr;

constexpr const char* BASE = "https://dienst.voorbeeld.nl";

constexpr const char* STATE = "st4te-of-this-sign-in";
// Built from STATE, so it is the return the server is waiting for; tests send it last to show that
// the wait was still open.
const std::string GET_WITH_CODE =
    std::string("GET /cb?code=c0de-s3cr3t&state=") + STATE + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// A server answering on its own thread, as the sign-in thread runs it.
struct RunningServer {
    // Declared before the future on purpose: members are destroyed in reverse order, and the
    // destructor of a std::async future waits for its task. The thread has thus finished with the
    // raw server pointer before the server goes.
    std::unique_ptr<LoopbackSigninServer> server;
    std::future<std::optional<std::string>> code;

    explicit RunningServer(SigninServerBounds bounds) {
        std::string error;
        server = LoopbackSigninServer::open(error);
        if (!server) {
            ADD_FAILURE() << error;
            return;
        }
        // The launch policy forces a thread of its own; a deferred task would not start until the
        // result was asked for, and the client's exchange before that would get no answer.
        code = std::async(std::launch::async,
                          [s = server.get(), bounds] { return s->answer_one(BASE, STATE, bounds); });
    }
    std::uint16_t port() const { return server->port(); }
    // The server's result; a server that overruns its bounds by far fails the test instead of hanging it.
    std::optional<std::string> result() {
        // Aborting is needed because a return would run the future's destructor, which waits for
        // the same stuck thread. The get() below empties the future, so result() can be called
        // once per server.
        if (code.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the server did not finish";
            std::abort();
        }
        return code.get();
    }
};

// The wait for a connection is long enough that slow tests do not run into it, while a connection
// without a full request is given up after 300 ms. Tests override single bounds from here.
SigninServerBounds short_bounds() {
    SigninServerBounds b;
    b.connection_wait = std::chrono::seconds(20);
    b.request_wait = std::chrono::milliseconds(300);
    return b;
}

const std::string HEADERS_302 = std::string("HTTP/1.0 302 Found\r\nLocation: ") + BASE +
                                "/ingelogd\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
const std::string HEADERS_200 = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";

class SigninServerTest : public test::LogWatchedTest {};

TEST_F(SigninServerTest, TheReturnThatEndsTheWaitByteForByte) {
    struct Case {
        std::string request;
        std::optional<std::string> code;
        std::string answer;
    };
    const std::string state = std::string("state=") + STATE;
    // A return with a code gets the redirect, one with the right state but no code gets the plain
    // 200, and both end the wait. An empty code counts as none. The order of the members does not
    // matter, and a state may be absent when there is a code.
    const Case cases[] = {
        {GET_WITH_CODE, "c0de-s3cr3t", HEADERS_302 + std::string(_LOGIN_OK_HTML)},
        {"GET /cb?" + state + "&code=c0de-s3cr3t#x HTTP/1.1\r\n\r\n", "c0de-s3cr3t",
         HEADERS_302 + std::string(_LOGIN_OK_HTML)},
        // A service that does not hand the state back.
        {"GET /cb?code=c0de-s3cr3t HTTP/1.1\r\n\r\n", "c0de-s3cr3t",
         HEADERS_302 + std::string(_LOGIN_OK_HTML)},
        {"GET /cb?" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", std::nullopt,
         HEADERS_200 + std::string(_LOGIN_OK_HTML)},
        {"GET /cb?code=&" + state + " HTTP/1.0\n\n", std::nullopt, HEADERS_200 + std::string(_LOGIN_OK_HTML)},
    };
    // Each case needs a new server, since the return it sends ends the wait of the one it reaches.
    for (const auto& c : cases) {
        RunningServer running(short_bounds());
        EXPECT_EQ(test::raw_exchange(running.port(), c.request), c.answer) << c.request;
        EXPECT_EQ(running.result(), c.code) << c.request;
    }
    EXPECT_EQ(log(), "");
}

// A local page can send the browser to the loopback port before the service does; whatever it sends, it
// gets a refusal and cannot end the sign-in, and the real return that comes after it still does.
TEST_F(SigninServerTest, EveryOtherRequestIsRefusedAndTheWaitGoesOn) {
    const std::string state = std::string("&state=") + STATE;
    // The requests refused for their path or method carry the right state, so only the path or
    // method can be the reason. STATE with an "x" added shows that the whole value is compared,
    // not just its beginning.
    const struct {
        std::string request, status;
    } refused[] = {
        {"GET /cb?code=c0de-f0rged&state=another HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {"GET /cb?code=c0de-f0rged&state=" + std::string(STATE) + "x HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {"GET /cb?state=another HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {"GET /cb HTTP/1.1\r\n\r\n", "400 Bad Request"},
        {"GET /?code=c0de-f0rged" + state + " HTTP/1.1\r\n\r\n", "404 Not Found"},
        {"GET /cb/x?code=c0de-f0rged" + state + " HTTP/1.1\r\n\r\n", "404 Not Found"},
        {"GET http://127.0.0.1/cb?code=c0de-f0rged" + state + " HTTP/1.1\r\n\r\n", "404 Not Found"},
        {"POST /cb?code=c0de-f0rged" + state + " HTTP/1.1\r\nContent-Length: 5\r\n\r\nhallo",
         "501 Not Implemented"},
        {"get /cb?code=c0de-f0rged" + state + " HTTP/1.1\r\n\r\n", "501 Not Implemented"},
        {"HEAD /cb?code=c0de-f0rged" + state + " HTTP/1.1\r\n\r\n", "501 Not Implemented"},
    };
    // One server takes all the refusals in turn: if one of them ended the wait, the next exchange
    // would fail, and so would the real return after the loop.
    RunningServer running(short_bounds());
    for (const auto& r : refused) {
        const std::string answer = test::raw_exchange(running.port(), r.request);
        EXPECT_THAT(answer, testing::StartsWith("HTTP/1.0 " + r.status + "\r\n")) << r.request;
        EXPECT_THAT(answer, HasSubstr("Dit adres hoort niet bij het inloggen van Mirla.")) << r.request;
        EXPECT_THAT(answer, testing::Not(HasSubstr("Location"))) << r.request;
    }
    EXPECT_EQ(test::raw_exchange(running.port(), GET_WITH_CODE), HEADERS_302 + std::string(_LOGIN_OK_HTML));
    EXPECT_EQ(running.result(), "c0de-s3cr3t");
    EXPECT_EQ(log(), "");
}

// Without a length the browser knows the page is complete only by the close, so the server must
// close the connection after the last byte. read_all returns the answer up to that close, and the
// final "</html>" shows nothing was lost.
TEST_F(SigninServerTest, TheAnswerHasNoLengthAndEndsWithTheConnection) {
    RunningServer running(short_bounds());
    RawClient browser(running.port());
    ASSERT_TRUE(browser.send(GET_WITH_CODE));
    const std::string answer = browser.read_all();
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    EXPECT_THAT(head, testing::StartsWith("HTTP/1.0 302 "));
    EXPECT_THAT(head, testing::Not(HasSubstr("Content-Length")));
    EXPECT_THAT(head, testing::Not(HasSubstr("Transfer-Encoding")));
    EXPECT_TRUE(answer.ends_with("</html>\n"));
    EXPECT_EQ(running.result(), "c0de-s3cr3t");
}

TEST(SigninPage, DutchPageWithItsCardAndStyles) {
    const std::string page(_LOGIN_OK_HTML);
    for (const char* part : {
             "<html lang=\"nl\">",
             "<meta charset=\"utf-8\">",
             "<title>Mirla — ingelogd</title>",
             ">Mirla<span class=\"dot\">.</span></div>",
             "&#10003; Je bent ingelogd",
             "Je kunt dit tabblad sluiten en verdergaan in Mirla.",
             "background: #F6F3EC;",
             "color: #1C1A14;",
             "font-family: \"Segoe UI\", system-ui, sans-serif;",
             "min-height: 100vh;",
             "display: flex;",
             "padding: 32px;",
             "border: 1px solid rgba(28,26,20,.10);",
             "box-shadow: 0 1px 2px rgba(28,26,20,.04);",
             "border-radius: 12px;",
             "padding: 40px 48px;",
             "max-width: 420px;",
             "font-family: Georgia, serif;",
             "letter-spacing: -0.5px;",
             "color: #D96A4E;",
             "margin-top: 20px;",
             "color: #8A8574;",
         })
        EXPECT_THAT(page, HasSubstr(part));
}

// Whatever a local process does first, the browser that comes next still signs in, and the intruder's
// connection is closed without an answer.
TEST_F(SigninServerTest, ConnectionsWithoutARequestAreDroppedAndTheServerWaitsOn) {
    struct Intruder {
        const char* name;
        std::function<void(RawClient&)> act;
    };
    // The action for "closes at once" is empty because the loop below knows it by name and drops
    // the connection itself; renaming the entry would turn it into a second "sends nothing".
    const Intruder intruders[] = {
        {"sends nothing", [](RawClient&) {}},
        {"closes at once", [](RawClient&) {}},
        {"a request line that never ends",
         [](RawClient& c) {
             c.send("GET /cb?code=x");
             // Twenty pauses of 20 ms make at least 400 ms, past the request wait of 300 ms, so
             // the bytes keep trickling in while the time runs out.
             for (int i = 0; i < 20; ++i) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                 c.send("x");
             }
         }},
        {"headers that never end",
         [](RawClient& c) { c.send("GET /cb?code=x HTTP/1.1\r\nHost: a\r\nX: y\r\n"); }},
        {"several megabytes", [](RawClient& c) { c.send(std::string(4 << 20, 'A')); }},
        {"headers past the size bound",
         [](RawClient& c) {
             c.send("GET /cb?code=wrong HTTP/1.1\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n");
         }},
        {"binary garbage",
         [](RawClient& c) {
             // The length is given because the data holds NUL bytes, at which a plain literal
             // would be cut short.
             c.send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15));
         }},
        {"a request line without version", [](RawClient& c) { c.send("GET /cb?code=wrong\r\n\r\n"); }},
    };
    for (const auto& intruder : intruders) {
        SCOPED_TRACE(intruder.name);
        RunningServer running(short_bounds());
        // Connected before the browser, so the server has the intruder in front of it when the
        // real request comes.
        auto first = std::make_unique<RawClient>(running.port());
        ASSERT_TRUE(first->connected());
        std::thread acting;
        if (std::string(intruder.name) == "closes at once")
            first.reset();
        else
            acting = std::thread([&] { intruder.act(*first); });

        // Sent while the intruder may still be writing on its own thread, so the two connections
        // overlap.
        EXPECT_EQ(test::raw_exchange(running.port(), GET_WITH_CODE),
                  HEADERS_302 + std::string(_LOGIN_OK_HTML));
        EXPECT_EQ(running.result(), "c0de-s3cr3t");
        // The thread uses the connection by reference, so it has to end before this thread reads
        // from it or the pointer is destroyed.
        if (acting.joinable()) acting.join();
        if (first) {
            EXPECT_EQ(first->read_all(std::chrono::seconds(5)), "");
        }
    }
    EXPECT_EQ(log(), "");
}

TEST_F(SigninServerTest, AHeadJustInsideTheSizeBoundIsAnswered) {
    RunningServer running(short_bounds());
    // The parts around the filler come to 70 bytes, so the request is 65536 - 130 + 70 = 65476
    // bytes, 60 under 64 KiB. A longer STATE or code eats into that margin, which the assertion
    // below guards.
    const std::string request = "GET /cb?code=c0de-s3cr3t&state=" + std::string(STATE) +
                                " HTTP/1.1\r\nX: " + std::string(64 * 1024 - 130, 'a') + "\r\n\r\n";
    ASSERT_LT(request.size(), 64u * 1024);
    EXPECT_THAT(test::raw_exchange(running.port(), request), testing::StartsWith("HTTP/1.0 302 Found\r\n"));
    EXPECT_EQ(running.result(), "c0de-s3cr3t");
}

TEST_F(SigninServerTest, AServerThatHearsNothingGivesNoCodeAndFreesItsPort) {
    SigninServerBounds bounds = short_bounds();
    bounds.connection_wait = std::chrono::milliseconds(300);
    std::uint16_t port = 0;
    {
        // The inner block destroys the server before its port is tried again.
        RunningServer running(bounds);
        port = running.port();
        EXPECT_EQ(running.result(), std::nullopt);
    }
    std::string error;
    // Listening succeeds only if the port was given up. The listener is a temporary that is gone
    // by the next line, where a connection must therefore fail.
    EXPECT_TRUE(LoopbackListener::listen(port, 1, error)) << error;
    EXPECT_FALSE(RawClient(port).connected());
}

// Browsers open connections ahead of need and may leave them silent: the request that comes on a later
// connection is answered while those still wait, and they are closed unanswered once it has been.
TEST_F(SigninServerTest, SilentConnectionsOpenedFirstDoNotHoldUpTheRequest) {
    SigninServerBounds bounds = short_bounds();
    // Far longer than the browser's wait for its answer below: one connection at a time would time out.
    bounds.request_wait = std::chrono::seconds(15);
    RunningServer running(bounds);
    // The vector keeps the connections open to the end; one that closed early would no longer be a
    // silent connection in the way.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<RawClient>(running.port()));
        ASSERT_TRUE(silent.back()->connected());
    }

    RawClient browser(running.port());
    ASSERT_TRUE(browser.send(GET_WITH_CODE));
    EXPECT_EQ(browser.read_all(std::chrono::seconds(10)), HEADERS_302 + std::string(_LOGIN_OK_HTML));
    EXPECT_EQ(running.result(), "c0de-s3cr3t");
    for (const auto& connection : silent) EXPECT_EQ(connection->read_all(std::chrono::seconds(5)), "");
}

// Side by side, but only so many: while silent connections take the limit the next one is not read,
// and once one of them is gone it is.
TEST_F(SigninServerTest, ConnectionsBeyondTheLimitWaitTheirTurn) {
    SigninServerBounds bounds = short_bounds();
    bounds.connection_limit = 2;
    // Long enough that neither silent connection times out during the test, so a place comes free
    // only through the reset below.
    bounds.request_wait = std::chrono::seconds(60);
    RunningServer running(bounds);
    auto first = std::make_unique<RawClient>(running.port());
    RawClient second(running.port());
    ASSERT_TRUE(first->connected() && second.connected());

    RawClient browser(running.port());
    ASSERT_TRUE(browser.send(GET_WITH_CODE));
    // The request is already sent, so half a second without a close means the server is leaving it
    // alone, not that it lacks data.
    EXPECT_FALSE(browser.closed_by_peer(std::chrono::milliseconds(500))) << "answered beyond the limit";
    first.reset();  // its place comes free
    EXPECT_EQ(browser.read_all(std::chrono::seconds(10)), HEADERS_302 + std::string(_LOGIN_OK_HTML));
    EXPECT_EQ(running.result(), "c0de-s3cr3t");
    EXPECT_EQ(second.read_all(std::chrono::seconds(5)), "");
}

TEST_F(SigninServerTest, AnIdleConnectionCannotHoldTheServerPastItsBounds) {
    SigninServerBounds bounds = short_bounds();
    // Shorter than the request wait of 300 ms, so an open but silent connection must not stretch
    // the wait for a sign-in.
    bounds.connection_wait = std::chrono::milliseconds(200);
    RunningServer running(bounds);
    RawClient idle(running.port());
    ASSERT_TRUE(idle.connected());
    EXPECT_EQ(running.result(), std::nullopt);
    EXPECT_TRUE(idle.closed_by_peer(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace mirla
