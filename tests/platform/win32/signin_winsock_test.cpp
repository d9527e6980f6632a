/*
 * Drives the loopback listener and the sign-in server over real Winsock connections, with a small
 * blocking client as the other end. The listener tests run both ends on one thread, so each step
 * relies on the one before it; the browser test has the server answer on a second thread while the
 * client talks to it. Ports are read back from the listener or server, so it has to be open before
 * a client is made.
 */
#include <gtest/gtest.h>
#include <winsock2.h>

#include <future>
#include <thread>

#include "account/loopback_signin_server.h"
#include "account/signin_answer.h"
#include "platform/loopback_socket.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;

// A Winsock client on 127.0.0.1, as any local program can be. The listener under test has already
// started Winsock for the process.
class Client {
  public:
    explicit Client(std::uint16_t port) : s_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect leaves INVALID_SOCKET behind, which connected() reports and which keeps
        // the destructor from closing the socket twice.
        if (::connect(s_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            closesocket(s_);
            s_ = INVALID_SOCKET;
        }
    }
    ~Client() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool connected() const { return s_ != INVALID_SOCKET; }
    bool send(const std::string& bytes) {
        // A partial send and SOCKET_ERROR (-1) both differ from the size, so both give false.
        return ::send(s_, bytes.data(), static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
    }
    // Everything until the peer closes (or resets).
    std::string read_all() {
        // Winsock takes this time-out as a DWORD of milliseconds. It bounds each recv, so a peer
        // that never closes ends the loop after 10 quiet seconds instead of hanging the test.
        DWORD ms = 10000;
        setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
        std::string out;
        char buffer[4096];
        for (int n; (n = ::recv(s_, buffer, sizeof buffer, 0)) > 0;)
            out.append(buffer, static_cast<size_t>(n));
        return out;
    }

  private:
    SOCKET s_;
};

TEST(Win32LoopbackConnection, AcceptReceiveAndSendAreBounded) {
    std::string error;
    auto listener = LoopbackListener::listen(0, 4, error);
    ASSERT_TRUE(listener) << error;
    // Nobody connecting in time is no error here: null with an empty text, whereas receive below
    // reports "time-out".
    EXPECT_EQ(listener->accept(100ms, error), nullptr);
    EXPECT_EQ(error, "");

    Client client(listener->port());
    ASSERT_TRUE(client.connected());
    auto connection = listener->accept(5s, error);
    ASSERT_TRUE(connection) << error;

    char buffer[16];
    EXPECT_EQ(connection->receive(buffer, sizeof buffer, 100ms, error), std::nullopt);
    EXPECT_EQ(error, "time-out");

    ASSERT_TRUE(client.send("hallo wereld, dit is meer dan zestien bytes"));
    // The buffer holds 16 of the 43 bytes sent, so one receive returns just those and does not
    // wait for more.
    const auto n = connection->receive(buffer, sizeof buffer, 5s, error);
    ASSERT_TRUE(n) << error;
    EXPECT_EQ(std::string(buffer, *n), "hallo wereld, di");

    // The client starts reading only after this returns, so the 200000 bytes must be accepted
    // within 5 s without a reader.
    ASSERT_TRUE(connection->send_all(std::string(200000, 'z'), 5s, error)) << error;
    // Gives read_all its end of stream while the connection object still exists; otherwise it
    // would stop only at its 10 s time-out.
    connection->finish_sending();
    EXPECT_EQ(client.read_all(), std::string(200000, 'z'));
}

TEST(Win32LoopbackConnection, APeerThatClosedReadsAsTheEnd) {
    std::string error;
    auto listener = LoopbackListener::listen(0, 4, error);
    ASSERT_TRUE(listener) << error;
    auto client = std::make_unique<Client>(listener->port());
    auto connection = listener->accept(5s, error);
    ASSERT_TRUE(connection) << error;
    client.reset();
    char buffer[16];
    // Zero bytes means the peer closed; nullopt is kept for a receive that failed or timed out.
    EXPECT_EQ(connection->receive(buffer, sizeof buffer, 5s, error), std::optional<std::size_t>(0)) << error;
}

// A silent connection opened first never holds up the browser behind it: whether the server gives up on
// it soon or would wait for it longer than the browser waits for its answer, both are read side by side,
// and the silent one is closed unanswered.
TEST(Win32SigninServer, ASilentConnectionIsDroppedAndTheBrowserStillSignsIn) {
    // 30000 ms exceeds the 10 s the browser's read_all waits, so a server serving one connection
    // at a time would fail that round.
    for (const std::chrono::milliseconds request_wait : {std::chrono::milliseconds(300), 30000ms}) {
        SCOPED_TRACE(request_wait.count());
        std::string error;
        auto server = LoopbackSigninServer::open(error);
        ASSERT_TRUE(server) << error;
        SigninServerBounds bounds;
        bounds.connection_wait = 20s;
        bounds.request_wait = request_wait;
        // The future is declared after server and bounds, so it is destroyed first and waits for
        // the thread that uses them by reference, even when an ASSERT returns early.
        auto code = std::async(std::launch::async,
                               [&] { return server->answer_one("https://dienst.test", "st", bounds); });

        Client silent(server->port());
        ASSERT_TRUE(silent.connected());
        Client browser(server->port());
        // The code arrives percent-encoded: %2F becomes a slash and + a space, giving "abc/d e".
        ASSERT_TRUE(browser.send("GET /cb?code=abc%2Fd+e&state=st HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        EXPECT_EQ(browser.read_all(),
                  "HTTP/1.0 302 Found\r\nLocation: https://dienst.test/ingelogd\r\n"
                  "Content-Type: text/html; charset=utf-8\r\n\r\n" +
                      std::string(_LOGIN_OK_HTML));
        EXPECT_EQ(code.get(), "abc/d e");
        EXPECT_EQ(silent.read_all(), "");
    }
}

TEST(Win32SigninServer, NoConnectionWithinTheWaitGivesNoCode) {
    std::string error;
    auto server = LoopbackSigninServer::open(error);
    ASSERT_TRUE(server) << error;
    SigninServerBounds bounds;
    bounds.connection_wait = 200ms;
    EXPECT_EQ(server->answer_one("https://dienst.test", "st", bounds), std::nullopt);
    const std::uint16_t port = server->port();
    server.reset();
    EXPECT_FALSE(Client(port).connected());
}

}  // namespace
}  // namespace mirla
