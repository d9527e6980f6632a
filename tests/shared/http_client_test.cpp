/*
 * Drives http_send over loopback sockets and checks both what the server received and what the
 * caller gets back. Most tests script a FakeService with an answer per method and path, build a
 * request with request_to, send it, then compare the HttpResult with the requests the service
 * recorded. Where connecting itself must fail, a bare LoopbackListener takes the place of the
 * service. A result is expected to hold either a response or an error text, so an HTTP error
 * status counts as a response and only a failed exchange as an error. The last test covers
 * json_object, which needs no network.
 */
#include "shared/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "account/log_watch.h"
#include "fakes/fake_service.h"
#include "platform/loopback_socket.h"

namespace mirla {
namespace {

using test::FakeAnswer;
using test::FakeService;
using testing::HasSubstr;

// The client logs nothing at all; the fixture's scan would also catch a header or token on its way out.
class HttpClient : public test::LogWatchedTest {};

// Leaves the method alone, so the tests that answer only "GET /..." and set no method rely on
// HttpRequest's default being GET. Ten seconds is far more than a loopback answer needs; the tests
// about time-outs pass a shorter one of their own.
HttpRequest request_to(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    HttpRequest r;
    r.url = url;
    r.timeout = timeout;
    return r;
}

TEST_F(HttpClient, SendsMethodHeadersAndJsonBodyAsGiven) {
    FakeService service;
    service.answer("POST /corrections", FakeAnswer::json(201, Json{{"ok", true}}));
    HttpRequest r = request_to(service.base_url() + "/corrections?x=1");
    // Given in lower case on purpose: the answer is registered under "POST", and the method that
    // arrives is compared with the upper-case form.
    r.method = "post";
    // The space, slash, plus and equals signs must arrive unescaped, and the second value shows
    // that bytes outside ASCII pass through a header unchanged.
    r.headers = {bearer_header("tok-s3cr3t en/+=="), {"X-Extra", "één"}};
    r.json = Json{{"canonical", "Kestrelwick"}, {"variants", Json::array({"kestrel wiek", "ké"})}};

    const HttpResult result = http_send(r);

    // An ASSERT rather than an EXPECT, because the lines below dereference the optional response;
    // the streamed error text says why it is empty.
    ASSERT_TRUE(result.response) << result.error;
    EXPECT_EQ(result.response->status, 201);
    EXPECT_EQ(result.response->body, R"({"ok":true})");
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/corrections");
    // The service keeps the query apart from the path, which is why the answer for "/corrections"
    // matches a URL ending in "?x=1".
    EXPECT_EQ(seen[0].query, (std::vector<std::pair<std::string, std::string>>{{"x", "1"}}));
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-s3cr3t en/+==");
    EXPECT_EQ(seen[0].header("X-Extra"), "één");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // UTF-8 as itself, members in the given order.
    EXPECT_EQ(seen[0].body, R"({"canonical":"Kestrelwick","variants":["kestrel wiek","ké"]})");
    EXPECT_EQ(log(), "");
}

TEST_F(HttpClient, BodilessRequestsCarryNoBodyAndNoContentType) {
    FakeService service;
    service.answer("POST /auth/handoff", FakeAnswer::json(200, Json{{"code", "h"}}));
    service.answer("GET /me", FakeAnswer::json(200, Json{{"email", "a@b.nl"}}));
    // POST is tried as well as GET because HTTP libraries may add a default content type to a POST
    // even when it has no body.
    for (const char* method : {"POST", "GET"}) {
        HttpRequest r =
            request_to(service.base_url() + (std::string(method) == "GET" ? "/me" : "/auth/handoff"));
        r.method = method;
        const HttpResult result = http_send(r);
        ASSERT_TRUE(result.response) << method << ": " << result.error;
        EXPECT_EQ(result.response->status, 200) << method;
    }
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.body, "") << r.method;
        // Compared with nullopt, not with an empty text: the header has to be absent, and an empty
        // value would fail.
        EXPECT_EQ(r.header("Content-Type"), std::nullopt) << r.method;
        EXPECT_EQ(r.header("Authorization"), std::nullopt) << r.method;
    }
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[1].method, "GET");
}

TEST_F(HttpClient, MultipartPartsArriveInOrderWithNamesFileNamesAndTypes) {
    FakeService service;
    service.answer("POST /transcribe", FakeAnswer::json(200, Json{{"text", "hoi"}}));
    // The length is given because the literal holds zero bytes; without it the string would end
    // after "RIFF". Four letters, four zeros and four letters make 12.
    std::string wav("RIFF\0\0\0\0WAVE", 12);
    // As 7 is odd, i * 7 cut down to one byte runs through all 256 values before repeating, so
    // zeros, carriage returns and line feeds all occur in the part's data.
    for (int i = 0; i < 70000; ++i) wav += static_cast<char>(i * 7);  // binary, larger than one buffer
    HttpRequest r = request_to(service.base_url() + "/transcribe");
    r.method = "POST";
    // Only the first part has a file name and a type; for the others both must be missing on
    // arrival. The empty "app" value must still arrive as a part of its own and not be dropped.
    r.multipart = {{"file", wav, "audio.wav", "audio/wav"},
                   {"language", "nl", std::nullopt, std::nullopt},
                   {"app", "", std::nullopt, std::nullopt},
                   {"duration", "1.5", std::nullopt, std::nullopt}};

    const HttpResult result = http_send(r);

    ASSERT_TRUE(result.response) << result.error;
    EXPECT_EQ(result.response->status, 200) << result.response->body;
    const auto seen = service.requests("POST /transcribe");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_THAT(seen[0].header("Content-Type").value_or(""),
                testing::StartsWith("multipart/form-data; boundary="));
    const auto& parts = seen[0].parts;
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].filename, "audio.wav");
    EXPECT_EQ(parts[0].content_type, "audio/wav");
    EXPECT_EQ(parts[0].data, wav);
    const std::pair<std::string, std::string> texts[] = {
        {"language", "nl"}, {"app", ""}, {"duration", "1.5"}};
    // Shifted by one because parts[0] is the file: texts[0], the language, is compared with
    // parts[1].
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i + 1].name, texts[i].first);
        EXPECT_EQ(parts[i + 1].data, texts[i].second);
        EXPECT_EQ(parts[i + 1].filename, std::nullopt);
        EXPECT_EQ(parts[i + 1].content_type, std::nullopt);
    }
}

TEST_F(HttpClient, EveryStatusComesBackWithItsBody) {
    FakeService service;
    const std::pair<int, std::string> answers[] = {
        {200, "{}"}, {401, R"({"detail":"token"})"}, {403, "nee"}, {500, "<html>stuk</html>"}, {204, ""}};
    for (const auto& [status, body] : answers) {
        FakeAnswer a;
        a.status = status;
        a.body = body;
        // Queued, not set with answer(), so that one route gives five different answers, one per
        // request. The loop below sends its requests in the same order and would compare the wrong
        // pairs otherwise.
        service.queue("GET /me", a);
    }
    for (const auto& [status, body] : answers) {
        const HttpResult result = http_send(request_to(service.base_url() + "/me"));
        ASSERT_TRUE(result.response) << status << ": " << result.error;
        EXPECT_EQ(result.response->status, status);
        EXPECT_EQ(result.response->body, body);
        // Holds for 401 and 500 too: a status that reports failure is still a completed exchange
        // and leaves the error empty.
        EXPECT_EQ(result.error, "");
    }
}

TEST_F(HttpClient, ABodyOfExactlyTheCapIsAccepted) {
    FakeService service;
    FakeAnswer a;
    // The accepted side of the limit; the body of MAX_RESPONSE_BYTES + 1 in
    // TransportFaultsEndInAnErrorText is the refused side. Change the comparison in the client and
    // one of the two fails.
    a.body.assign(MAX_RESPONSE_BYTES, 'x');
    service.answer("GET /big", a);
    const HttpResult result = http_send(request_to(service.base_url() + "/big"));
    ASSERT_TRUE(result.response) << result.error;
    EXPECT_EQ(result.response->body.size(), MAX_RESPONSE_BYTES);
}

TEST_F(HttpClient, TheTimeOutBoundsEachWaitNotTheWholeExchange) {
    FakeService service;
    FakeAnswer slow_but_steady;
    slow_but_steady.body = std::string(600, 'a');
    // Six pieces of 100 bytes have five gaps of 400 ms between them. The total passes the 1500 ms
    // time-out given below, but no single gap comes near it.
    slow_but_steady.pieces = 6;
    slow_but_steady.trickle = std::chrono::milliseconds(400);  // 2 s in all, never 1.5 s without data
    service.answer("GET /steady", slow_but_steady);
    const HttpResult result =
        http_send(request_to(service.base_url() + "/steady", std::chrono::milliseconds(1500)));
    ASSERT_TRUE(result.response) << result.error;
    EXPECT_EQ(result.response->body, slow_but_steady.body);
}

// Gives a port on which nothing listens, or 0 when listening failed. Port 0 in the call lets the
// kernel pick a free one, and the listener is destroyed on return. Another process could take the
// port before it is used, so call this just before connecting.
std::uint16_t closed_port() {
    std::string error;
    auto listener = LoopbackListener::listen(0, 1, error);
    if (!listener) return 0;
    return listener->port();
}

// One way for an exchange to break. The answer is a function, so each body, among them the one
// above the cap, is built only when its turn comes. The error_part is searched for in the error
// text and also decides whether timed_out is expected.
struct TransportFault {
    const char* name;
    std::function<FakeAnswer()> answer;
    const char* error_part;
};

TEST_F(HttpClient, TransportFaultsEndInAnErrorText) {
    FakeService service;
    const TransportFault faults[] = {
        {"no answer within the time-out",
         [] {
             FakeAnswer a;
             // Twenty seconds against the one second that the loop below allows, so a slow machine
             // cannot turn this into an answer in time.
             a.delay = std::chrono::seconds(20);
             return a;
         },
         "timed out"},
        {"a stall in the middle of the body",
         [] {
             FakeAnswer a;
             a.body = "{\"text\": \"half\"}";
             // The first half arrives and the second stays away for 20 seconds. What was already
             // received must not be handed out as a response.
             a.pieces = 2;
             a.trickle = std::chrono::seconds(20);
             return a;
         },
         "timed out"},
        {"a body larger than the cap",
         [] {
             FakeAnswer a;
             a.body.assign(MAX_RESPONSE_BYTES + 1, 'x');
             return a;
         },
         "larger than"},
        {"the connection cut in the middle of the body",
         [] {
             FakeAnswer a;
             a.body = std::string(5000, 'y');
             // The connection ends after 1000 of the 5000 bytes, which must not pass for a shorter
             // but complete body.
             a.cut_after = 1000;
             return a;
         },
         "transfer closed"},
    };
    for (const auto& fault : faults) {
        // Each round sets the same route again, so the new answer has to take the place of the one
        // before.
        service.answer("GET /fault", fault.answer());
        const HttpResult result =
            http_send(request_to(service.base_url() + "/fault", std::chrono::seconds(1)));
        EXPECT_FALSE(result.response) << fault.name;
        EXPECT_THAT(result.error, HasSubstr(fault.error_part)) << fault.name;
        // True for the first two faults only; a body that is too large or cut off must leave the
        // flag false.
        EXPECT_EQ(result.timed_out, std::string_view(fault.error_part) == "timed out") << fault.name;
    }
}

TEST_F(HttpClient, ARefusedConnectionIsAnError) {
    const std::uint16_t port = closed_port();
    // Port 0 means closed_port failed; stopping here keeps that from looking like a refused
    // connection.
    ASSERT_NE(port, 0);
    const HttpResult result = http_send(request_to("http://127.0.0.1:" + std::to_string(port) + "/me"));
    EXPECT_FALSE(result.response);
    EXPECT_THAT(result.error, HasSubstr("Couldn't connect"));
}

TEST_F(HttpClient, AConnectionThatIsNeverAcceptedTimesOut) {
    // A listener whose accept queue is full makes the kernel drop further handshakes: connecting hangs.
    std::string error;
    auto listener = LoopbackListener::listen(0, 0, error);
    ASSERT_TRUE(listener) << error;
    std::vector<int> fillers;
    // With a backlog of 0 the kernel still lets a connection into the queue, so several are opened
    // to be sure it is full. The sockets are non-blocking because connect would otherwise hang
    // here on the first handshake that is dropped.
    for (int i = 0; i < 4; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(listener->port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    // The kernel completes the handshakes in the background; without this pause the client could
    // get the free place in the queue and connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const HttpResult result = http_send(
        request_to("http://127.0.0.1:" + std::to_string(listener->port()) + "/me", std::chrono::seconds(1)));
    // Closed only after the send, so the fillers hold the queue for as long as the client is
    // trying.
    for (int fd : fillers) close(fd);
    EXPECT_FALSE(result.response);
    // Either wording will do for a time-out while connecting, but the flag below must be set
    // whichever it is.
    EXPECT_THAT(result.error, testing::AnyOf(HasSubstr("timed out"), HasSubstr("Timeout")));
    EXPECT_TRUE(result.timed_out);
}

TEST_F(HttpClient, ASelfSignedCertificateIsRefused) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("mirla-tls-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    FakeService::Tls files;
    ASSERT_TRUE(test::make_self_signed_certificate(folder, files)) << "openssl could not make a certificate";
    {
        // The inner block ends the service before the folder with its certificate files is
        // removed.
        FakeService service(files);
        service.answer("GET /me", FakeAnswer::json(200, Json{{"email", "a@b.nl"}}));
        const HttpResult result = http_send(request_to(service.base_url() + "/me"));
        EXPECT_FALSE(result.response);
        EXPECT_THAT(result.error, HasSubstr("certificate"));
        // The handshake failed before any request was made.
        EXPECT_TRUE(service.requests().empty());
    }
    std::filesystem::remove_all(folder);
}

TEST_F(HttpClient, AHeaderWithALineBreakIsRefusedBeforeAnythingIsSent) {
    FakeService service;
    service.answer("GET /me", FakeAnswer::json(200, Json::object()));
    // A full line break, a bare line feed and a lone carriage return at the end: any one of them
    // is enough for a refusal.
    for (const char* token : {"tok-s3cr3t\r\nX-Injected: 1", "tok-s3cr3t\nX-Injected: 1", "tok-s3cr3t\r"}) {
        HttpRequest r = request_to(service.base_url() + "/me");
        r.headers = {bearer_header(token)};
        const HttpResult result = http_send(r);
        EXPECT_FALSE(result.response);
        // The whole text is compared, which also pins that it names the header and leaves out the
        // value, here a token.
        EXPECT_EQ(result.error, "header Authorization holds a line break");
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(HttpClient, OnlyHttpAndHttpsAreSpoken) {
    // A file URL would otherwise read from the local disk. No server is needed, as the scheme
    // alone decides.
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        const HttpResult result = http_send(request_to(url));
        EXPECT_FALSE(result.response) << url;
        EXPECT_THAT(result.error, HasSubstr("not supported")) << url;
    }
}

TEST(JsonObject, OnlyAnObjectCounts) {
    EXPECT_EQ(json_object(R"({"a": [1]})"), Json::parse(R"({"a": [1]})"));
    EXPECT_EQ(json_object("{}"), Json::object());
    // Valid JSON of another type, cut-off JSON and text that is no JSON all give nullopt. The last
    // one has the shape of an object, but its string holds the byte 0xFF, which never occurs in
    // UTF-8.
    for (const char* body :
         {"", "[]", "[{\"a\":1}]", "\"text\"", "42", "null", "{\"a\":", "<html>", "{\"a\":\"\xff\"}"})
        EXPECT_EQ(json_object(body), std::nullopt) << body;
}

}  // namespace
}  // namespace mirla
