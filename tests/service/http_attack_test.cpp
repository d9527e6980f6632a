// Attacks on the real mirla-service's HTTP layer, each bounded in bytes and time, sent over loopback inside
// the test's own network namespace: oversized bodies and heads, slow clients, smuggled requests, uploads from
// strangers, forged log lines, and a stop while a request runs.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/loopback_fixtures.h"
#include "support/signin_raw_client.h"
#include "support/temp_home.h"

namespace mirla::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::uint16_t PORT = 18750, UPSTREAM_PORT = 18751;
constexpr const char* KEY = "vaste-sleutel-van-de-aanvalstest";
constexpr std::size_t MiB = 1024 * 1024;
const std::string HOST = "Host: 127.0.0.1:18750\r\n";

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
std::size_t status_kib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1));
    return 0;
}

int status_of(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

std::size_t answers_in(const std::string& bytes) {
    std::size_t count = 0;
    for (auto at = bytes.find("HTTP/1.1 "); at != std::string::npos; at = bytes.find("HTTP/1.1 ", at + 1))
        ++count;
    return count;
}

// Sends `head`, then `piece` again and again up to `most` bytes, and stops as soon as the service answers
// or closes. Gives what came back and how much was sent.
struct Flood {
    std::string answer;
    std::size_t sent = 0;
    bool closed = false;
};
Flood flood(const std::string& head, const std::string& piece, std::size_t most) {
    Flood f;
    RawClient client(PORT);
    if (!client.connected() || !client.send(head)) return f;
    while (f.sent < most && f.answer.empty()) {
        if (!client.send(piece)) break;
        f.sent += piece.size();
        f.answer += client.read_all(5ms);
    }
    f.answer += client.read_all(3s);
    f.closed = client.closed_by_peer(3s);
    return f;
}

std::string chunk_of(const std::string& data) {
    std::ostringstream hex;
    hex << std::hex << data.size();
    return hex.str() + "\r\n" + data + "\r\n";
}
std::string chunk(std::size_t size) { return chunk_of(std::string(size, 'a')); }

std::string upload_head(const std::string& authorization, const std::string& framing) {
    return "POST /transcribe HTTP/1.1\r\n" + HOST + authorization +
           "Content-Type: multipart/form-data; boundary=grens\r\n" + framing + "\r\n";
}
const std::string FILE_PART_HEAD =
    "--grens\r\nContent-Disposition: form-data; name=\"file\"; filename=\"opname.wav\"\r\n"
    "Content-Type: audio/wav\r\n\r\n";

// A recogniser upstream that takes the connection and never answers.
class SilentUpstream {
  public:
    SilentUpstream() {
        fd_ = listen_on_loopback(UPSTREAM_PORT);
        listening_ = fd_ >= 0;
        accepting_ = std::thread([this] {
            const int peer = accept(fd_, nullptr, nullptr);
            if (peer >= 0) called_ = true;
            while (!done_) std::this_thread::sleep_for(20ms);
            if (peer >= 0) close(peer);
        });
    }
    ~SilentUpstream() {
        done_ = true;
        shutdown(fd_, SHUT_RDWR);
        accepting_.join();
        close(fd_);
    }
    bool listening() const { return listening_; }
    bool called() const { return called_; }

  private:
    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> called_{false}, done_{false};
    std::thread accepting_;
};

class ServiceUnderAttack : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* program = std::getenv("MIRLA_SERVICE_PROGRAM");
        ASSERT_NE(program, nullptr) << "MIRLA_SERVICE_PROGRAM names the service to attack";
        log_file_ = (home.path() / "service.log").string();
        ChildProcess::Options options{
            {"MIRLA_API_KEY=" + std::string(KEY), "MIRLA_WHISPER_KEY=upstream-sleutel"},
            false,
            log_file_,
            {"--listen", "127.0.0.1:" + std::to_string(PORT), "--database",
             (home.path() / "m.sqlite3").string(), "--whisper-url",
             "http://127.0.0.1:" + std::to_string(UPSTREAM_PORT), "--request-timeout", "2"}};
        service = std::make_unique<ChildProcess>(program, options);
        ASSERT_TRUE(poll_until(
            [] {
                return status_of(raw_exchange(
                           PORT, "GET /ingelogd HTTP/1.1\r\n" + HOST + "Connection: close\r\n\r\n")) == 200;
            },
            10s))
            << log();
    }

    std::string log() const {
        std::ifstream in(log_file_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string normal_answer() {
        return raw_exchange(PORT, "GET /ingelogd HTTP/1.1\r\n" + HOST + "Connection: close\r\n\r\n");
    }

    TempHome home;
    std::unique_ptr<ChildProcess> service;

  private:
    std::string log_file_;
};

TEST_F(ServiceUnderAttack, ChunkedBodiesOverTheirRoutesBoundAreCutOffWhileTheyStreamIn) {
    // The recognisers' models load after the start; the memory they take is not the attack's.
    ASSERT_TRUE(poll_until(
        [] {
            return status_of(raw_exchange(
                       PORT, "GET /healthz HTTP/1.1\r\n" + HOST + "Connection: close\r\n\r\n")) == 200;
        },
        90s))
        << log();
    const std::size_t rss_before = status_kib(service->pid(), "VmRSS");
    const std::string auth = "Authorization: Bearer " + std::string(KEY) + "\r\n";
    struct Case {
        const char* what;
        std::string head, piece;
        std::size_t bound;
    };
    const std::vector<Case> cases = {
        {"form to /login",
         "POST /login HTTP/1.1\r\n" + HOST +
             "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n",
         chunk(64 * 1024), 8 * 1024},
        {"JSON to /corrections",
         "POST /corrections HTTP/1.1\r\n" + HOST +
             "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
         chunk(64 * 1024), 64 * 1024},
        {"upload with the key",
         upload_head(auth, "Transfer-Encoding: chunked\r\n") + chunk_of(FILE_PART_HEAD), chunk(256 * 1024),
         16 * MiB + 64 * 1024},
    };
    for (const auto& c : cases) {
        const Flood f = flood(c.head, c.piece, 40 * MiB);
        // Socket buffers on both sides hold a few MiB that the service never reads.
        EXPECT_LT(f.sent, c.bound + 8 * MiB) << c.what << ": still reading after " << f.sent << " bytes";
        EXPECT_TRUE(f.closed) << c.what;
        EXPECT_EQ(f.answer, "") << c.what << ": a route answered a body over its bound";
    }
    const std::size_t peak = status_kib(service->pid(), "VmHWM");
    EXPECT_LT(peak, rss_before + 40 * 1024) << "KiB at most, from " << rss_before << " KiB before";
    EXPECT_THAT(log(),
                HasSubstr("POST /corrections afgebroken: de inhoud is groter dan de grens (65536 bytes)"));
    EXPECT_EQ(status_of(normal_answer()), 200);
}

TEST_F(ServiceUnderAttack, OversizedHeadsAreRefusedBeforeTheyAreReadWhole) {
    const std::size_t rss_before = status_kib(service->pid(), "VmRSS");
    struct Case {
        const char* what;
        std::string head, piece;
    };
    const std::vector<Case> cases = {
        {"many header lines", "GET /me HTTP/1.1\r\n" + HOST, "X-Veel: x\r\n"},
        {"one huge header line", "GET /me HTTP/1.1\r\n" + HOST + "X-Groot: ", std::string(4096, 'g')},
    };
    for (const auto& c : cases) {
        std::string pieces;
        while (pieces.size() < 16 * 1024) pieces += c.piece;
        const Flood f = flood(c.head, pieces, 8 * MiB);
        EXPECT_LT(f.sent, 1 * MiB) << c.what << ": still reading after " << f.sent << " bytes";
        EXPECT_EQ(status_of(f.answer), 431) << c.what << ": " << f.answer.substr(0, 200);
        EXPECT_TRUE(f.closed) << c.what;
    }
    EXPECT_LT(status_kib(service->pid(), "VmHWM"), rss_before + 10 * 1024);
    EXPECT_EQ(status_of(normal_answer()), 200);
}

TEST_F(ServiceUnderAttack, SlowClientsHoldNoWorkerAndAreCutAtTheRequestDeadline) {
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawClient>(PORT));
        ASSERT_TRUE(slow.back()->send("GET /me HTTP/1.1\r\n" + HOST + "X-Traag: "));
    }
    const auto opened = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        // One byte every 200 ms: an idle time-out that restarts with every byte never fires.
        while (!done) {
            for (auto& c : slow) c->send("a");
            std::this_thread::sleep_for(200ms);
        }
    });
    const auto asked = std::chrono::steady_clock::now();
    const std::string answer = normal_answer();
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(status_of(answer), 200);
    EXPECT_LT(waited, 1500ms) << "a normal request waited behind the slow ones";

    for (std::size_t i = 0; i < slow.size(); ++i)
        EXPECT_TRUE(slow[i]->closed_by_peer(std::chrono::duration_cast<std::chrono::milliseconds>(
            opened + 4s - std::chrono::steady_clock::now())))
            << "slow connection " << i << " outlived the 2 s deadline";
    done = true;
    trickle.join();
    EXPECT_THAT(log(), HasSubstr("verbroken: na 2000 ms nog niet klaar"));
}

TEST_F(ServiceUnderAttack, OneAddressGetsNoMoreThanItsShareOfConnections) {
    // Kept-alive requests that were answered: each of the 64 is in, and none is on its way out. From an
    // address of their own: the connections of the tests before may not all be gone yet, and would count.
    const std::string address = "127.0.0.3";
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<RawClient>(PORT, address));
        ASSERT_TRUE(held.back()->send("GET /ingelogd HTTP/1.1\r\n" + HOST + "\r\n")) << i;
    }
    for (std::size_t i = 0; i < held.size(); ++i) ASSERT_EQ(status_of(held[i]->read_answer(10s)), 200) << i;
    std::this_thread::sleep_for(200ms);

    RawClient one_too_many(PORT, address);
    one_too_many.send("GET /ingelogd HTTP/1.1\r\n" + HOST + "Connection: close\r\n\r\n");
    const std::string refused = one_too_many.read_all(2s);
    EXPECT_EQ(refused, "") << "the 65th connection of one address was served";
    EXPECT_TRUE(one_too_many.closed_by_peer(100ms));

    RawClient other_address(PORT, "127.0.0.2");
    ASSERT_TRUE(other_address.connected());
    other_address.send("GET /ingelogd HTTP/1.1\r\n" + HOST + "Connection: close\r\n\r\n");
    EXPECT_EQ(status_of(other_address.read_all(3s)), 200) << "another address is still served";
}

TEST_F(ServiceUnderAttack, WhatFollowsARefusalIsNeverServedAsARequestOfItsOwn) {
    const std::string smuggled = "GET /ingelogd HTTP/1.1\r\n" + HOST + "\r\n";
    std::string many_headers;
    for (int i = 0; i < 80; ++i) many_headers += "X-Extra-" + std::to_string(i) + ": x\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        int status;  // 0: cut off without an answer
    };
    const std::vector<Case> cases = {
        {"behind a Content-Length over the bound",
         "POST /corrections HTTP/1.1\r\n" + HOST +
             "Content-Type: application/json\r\nContent-Length: 70000\r\n\r\n" + smuggled,
         413},
        {"inside a chunked body over the bound",
         "POST /login HTTP/1.1\r\n" + HOST +
             "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunk(9000) + "0\r\n\r\n" + smuggled,
         0},
        {"behind too many headers", "GET /me HTTP/1.1\r\n" + HOST + many_headers + "\r\n" + smuggled, 431},
        {"behind two lengths",
         "POST /corrections HTTP/1.1\r\n" + HOST + "Content-Length: 0\r\nContent-Length: " +
             std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
         400},
        {"behind a length beside chunked framing",
         "POST /corrections HTTP/1.1\r\n" + HOST + "Content-Length: " + std::to_string(5 + smuggled.size()) +
             "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
         400},
        {"behind an unknown path",
         "POST /nergens HTTP/1.1\r\n" + HOST + "Content-Length: " + std::to_string(smuggled.size()) +
             "\r\n\r\n" + smuggled,
         404},
    };
    for (const auto& c : cases) {
        RawClient client(PORT);
        ASSERT_TRUE(client.send(c.bytes)) << c.what;
        const std::string answer = client.read_all(5s);
        EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer.substr(0, 200);
        EXPECT_EQ(answers_in(answer), c.status ? 1u : 0u) << c.what << ": " << answer;
        EXPECT_TRUE(client.closed_by_peer(1s)) << c.what;
    }
}

TEST_F(ServiceUnderAttack, AnUploadFromAStrangerIsRefusedBeforeItsBodyIsRead) {
    struct Case {
        const char* what;
        std::string authorization;
        int status;  // 0: the service waits for the body
    };
    const std::vector<Case> cases = {
        {"no token", "", 401},
        {"a made-up token", "Authorization: Bearer verzonnen-token\r\n", 401},
        {"the service's key", "Authorization: Bearer " + std::string(KEY) + "\r\n", 0},
    };
    for (const auto& c : cases) {
        RawClient client(PORT);
        ASSERT_TRUE(client.send(upload_head(c.authorization, "Content-Length: 1000000\r\n"))) << c.what;
        const std::string answer = client.read_all(c.status ? 3s : 500ms);
        EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer.substr(0, 200);
        if (c.status) {
            EXPECT_TRUE(client.closed_by_peer(1s)) << c.what;
        }
    }
}

TEST_F(ServiceUnderAttack, APathCannotForgeLogLinesOrSteerTheTerminal) {
    const std::vector<std::string> paths = {
        "/%0A2099-01-01%2000:00:00%20POST%20/login%20303%201.0%20ms",
        "/%0D%0A2099-01-01%2000:00:00%20vervalst",
        "/%1B%5B2J%1B%5B31mrood",
    };
    for (const auto& path : paths)
        EXPECT_EQ(status_of(raw_exchange(PORT, "GET " + path + " HTTP/1.1\r\n" + HOST + "\r\n")), 404)
            << path;
    ASSERT_TRUE(poll_until([&] { return log().find("rood") != std::string::npos; }, 2s)) << log();
    const std::string text = log();
    EXPECT_THAT(text, Not(HasSubstr("\n2099-01-01")));
    EXPECT_THAT(text, Not(HasSubstr("\r")));
    EXPECT_THAT(text, Not(HasSubstr("\x1b")));
    EXPECT_THAT(text, HasSubstr("GET /\\x0a2099-01-01 00:00:00 POST /login 303 1.0 ms 404"));
}

TEST_F(ServiceUnderAttack, StopEndsTheServiceInBoundedTimeWhileARecogniserHangs) {
    SilentUpstream upstream;
    ASSERT_TRUE(upstream.listening());
    const std::string wav = silent_wav(8000);
    const std::string body = FILE_PART_HEAD + wav + "\r\n--grens--\r\n";
    RawClient client(PORT);
    ASSERT_TRUE(client.send(upload_head("Authorization: Bearer " + std::string(KEY) + "\r\n",
                                        "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                            body));
    ASSERT_TRUE(poll_until([&] { return upstream.called(); }, 5s)) << log();

    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(service->pid(), SIGTERM), 0);
    const auto exit = service->wait_exit(8s);
    ASSERT_TRUE(exit.has_value()) << "still running 8 s after SIGTERM, with the recogniser's call open";
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 6s);
    EXPECT_EQ(*exit, 0);
    EXPECT_THAT(log(), HasSubstr("gestopt terwijl nog 1 verzoek(en) liepen"));
}

}  // namespace
}  // namespace mirla::test
