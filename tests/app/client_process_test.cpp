/*
 * Starts the client program as a child process with a temporary HOME and judges it from outside,
 * by its log text, its exit status and whether it still runs. Starting takes a while, so the tests
 * poll for STARTUP_LINE, up to 20 seconds.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/client.h"
#include "support/child_process.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::poll_until;
using test::TempHome;

// Empty when MIRLA_CLIENT is not set.
std::string client_path() {
    const char* p = std::getenv("MIRLA_CLIENT");
    return p ? p : "";
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ClientProcess, StartedWithoutStandardOutputLogsToDictationLogInHome) {
    TempHome home;
    ChildProcess client(client_path(),
                        {.env = {"HOME=" + home.path().string()}, .close_stdout = true, .stdout_file = {}});
    EXPECT_TRUE(poll_until([&] { return contains(home.read("dictation.log"), STARTUP_LINE); }, 20s))
        << "dictation.log holds: " << home.read("dictation.log");
    // The startup line alone would also be there if the client had stopped right after writing it.
    EXPECT_TRUE(client.running());
}

TEST(ClientProcess, SecondInstanceExitsWithStatusOneWhileTheFirstKeepsRunning) {
    TempHome home;
    const std::string first_out = (home.path() / "first.out").string();
    const std::string second_out = (home.path() / "second.out").string();
    ChildProcess first(client_path(), {.env = {"HOME=" + home.path().string()}, .stdout_file = first_out});
    // The first client must be up before the second starts; otherwise either of them could win the
    // claim.
    ASSERT_TRUE(poll_until([&] { return contains(home.read("first.out"), STARTUP_LINE); }, 20s))
        << home.read("first.out");

    ChildProcess second(client_path(), {.env = {"HOME=" + home.path().string()}, .stdout_file = second_out});
    EXPECT_EQ(second.wait_exit(20s), 1);
    EXPECT_TRUE(contains(home.read("second.out"), "Er draait al een Dictation-client.\n"))
        << home.read("second.out");
    EXPECT_FALSE(contains(home.read("second.out"), STARTUP_LINE));
    EXPECT_TRUE(first.running());
}

}  // namespace
}  // namespace mirla
