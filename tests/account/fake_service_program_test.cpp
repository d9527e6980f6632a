/*
 * Runs the fake service as a separate process and checks it from outside: over HTTP, through the
 * files it writes and by its exit status. One test starts it with prepared answers, learns from
 * the port file where it listens, sends five requests, ends it with SIGTERM and only then reads
 * the record. The other starts it with unusable arguments and waits until it ends by itself. The
 * process is reaped once; after that its status is kept for later calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shared/http_client.h"
#include "support/child_process.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

// The standalone fake, started as its own process as the desktop tests start it.
class FakeServiceProgram {
  public:
    explicit FakeServiceProgram(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        std::string program = FAKE_SERVICE_PROGRAM;
        argv.push_back(program.data());
        // execv takes writable, null-terminated strings, so the arguments are copied first. The
        // pointers are collected only once the copies are complete, because a vector that still
        // grew could move the strings.
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and buffers inherited
            // from the test process, and 127 differs from the 0 and 2 that the tests expect.
            _exit(127);
        }
    }
    ~FakeServiceProgram() { stop(); }
    // Ends it the way a test runner does; its exit status.
    int stop() {
        // Once reaped, pid_ is -1, and kill(-1) would signal every process this user may signal.
        // The guard lets the destructor follow an earlier stop() or wait().
        if (pid_ > 0) kill(pid_, SIGTERM);
        return wait();
    }
    // Waits for it to end by itself; its exit status.
    int wait() {
        if (pid_ <= 0) return status_;
        int raw = 0;
        waitpid(pid_, &raw, 0);
        pid_ = -1;
        // An unhandled SIGTERM (15) would give 128 + 15 = 143, so a 0 after stop() means that the
        // program caught the signal and exited normally.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A file that does not exist yet reads as an empty string, so a test can poll for it.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FakeServiceProgram, AnswersFromFileAndCommandLineAndRecordsEveryRequest) {
    test::TempHome scratch;
    const auto answers = scratch.path() / "answers.json";
    const auto record = scratch.path() / "record.json";
    const auto port_file = scratch.path() / "port";
    scratch.write("answers.json",
                  R"({"POST /auth/refresh": [{"status": 401}, {"status": 200, "body": {"access_token": "a"}}],
                                      "GET /me": {"status": 200, "body": {"email": "ik@voorbeeld.nl"}, "delay_ms": 10}})");
    FakeServiceProgram program({"--answers", answers.string(), "--answer",
                                R"(GET /me={"status": 403, "body": "nee", "content_type": "text/plain"})",
                                "--record", record.string(), "--port-file", port_file.string()});
    // The newline marks the port number as complete; a half-written file keeps the poll going.
    ASSERT_TRUE(test::poll_until([&] { return read_file(port_file).find('\n') != std::string::npos; },
                                 std::chrono::seconds(10)));
    const std::string base =
        "http://127.0.0.1:" + read_file(port_file).substr(0, read_file(port_file).find('\n'));

    const auto send = [&](const std::string& method, const std::string& path) {
        HttpRequest r;
        r.method = method;
        r.url = base + path;
        if (method == "POST") r.json = Json{{"refresh_token", "r"}};
        const HttpResult result = http_send(r);
        return result.response ? std::to_string(result.response->status) + " " + result.response->body
                               : result.error;
    };
    // The first answer has no body, hence the trailing space. The listed answers are used in order
    // and the last one repeats, so the third request gets 200 again.
    EXPECT_EQ(send("POST", "/auth/refresh"), "401 ");
    EXPECT_EQ(send("POST", "/auth/refresh"), R"(200 {"access_token":"a"})");
    EXPECT_EQ(send("POST", "/auth/refresh"), R"(200 {"access_token":"a"})");
    EXPECT_EQ(send("GET", "/me?x=1"), "403 nee");  // the command line wins over the file
    EXPECT_EQ(send("GET", "/elders"), R"(404 {"detail":"no answer set for this endpoint"})");

    EXPECT_EQ(program.stop(), 0);
    // With exceptions off, broken JSON gives a discarded value, which is no array, so the next
    // check fails and shows the file's text.
    const Json seen = Json::parse(read_file(record), nullptr, false);
    ASSERT_TRUE(seen.is_array()) << read_file(record);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["path"], "/auth/refresh");
    EXPECT_EQ(seen[0]["body"], R"({"refresh_token":"r"})");
    // Index 3 is the GET that follows the three POSTs; its query is recorded apart from its path.
    EXPECT_EQ(seen[3]["path"], "/me");
    EXPECT_EQ(seen[3]["query"], Json::parse(R"([["x", "1"]])"));
}

TEST(FakeServiceProgram, WrongArgumentsEndWithAPlainError) {
    const std::vector<std::string> wrong[] = {{"--answer", "GET /me"},
                                              {"--answers", "/nonexistent/answers.json"},
                                              {"--bogus"},
                                              {"--answer", "me={}"}};
    for (const auto& args : wrong) {
        FakeServiceProgram program(args);
        // wait() and not stop(): the status must be the program's own verdict on its arguments,
        // not the effect of a signal.
        EXPECT_EQ(program.wait(), 2) << args[0];
    }
}

}  // namespace
}  // namespace mirla
