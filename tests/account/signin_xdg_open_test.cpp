/*
 * Calls open_in_browser with a shell script named xdg-open as the only program on PATH, and checks
 * the arguments that script gets, how its exit status becomes the result, and what is reported
 * when it is gone. SetUp makes the folder, the script and the environment; the script then appends
 * to a record file that the tests poll, because the call need not wait for the opener to end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/browser.h"
#include "support/child_process.h"

namespace mirla {
namespace {

namespace fs = std::filesystem;

// PATH holds only a folder with a stand-in xdg-open that records each argument on a line of its own and
// makes some noise on both output streams, as real openers do.
class XdgOpenTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a string
        // literal.
        char pattern[] = "/tmp/mirla-xdg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        const fs::path opener = folder_ / "xdg-open";
        std::ofstream(opener)
            << "#!/bin/sh\n"
               "echo browser-noise\n"
               "echo browser-noise >&2\n"
               "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$MIRLA_TEST_XDG_RECORD.part\"; done\n"
               "printf 'done\\n' >> \"$MIRLA_TEST_XDG_RECORD.part\"\n";
        // A new file has no execute permission. The temporary stream is closed by now, so the
        // script is complete and no longer open for writing when it is first run.
        fs::permissions(opener, fs::perms::owner_all);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", folder_.c_str(), 1);
        setenv("MIRLA_TEST_XDG_RECORD", (folder_ / "record").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        fs::remove_all(folder_);
    }
    // Empty while the script has written nothing yet, so polling may start before the record
    // exists.
    std::string record() {
        std::ifstream in(folder_ / "record.part");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder_;
    std::string old_path_;
};

TEST_F(XdgOpenTest, TheUrlIsOneArgumentThatNoShellEverSees) {
    const std::string urls[] = {
        "https://dienst.voorbeeld.nl/app?code=a/b%2Bc#woorden",
        "http://127.0.0.1:1/login?redirect_uri=x&y=$(touch pwned)`touch pwned`;touch pwned|touch pwned",
        "http://x/ 'quoted' \"double\" \\ * ? ~",
    };
    testing::internal::CaptureStdout();
    for (const auto& url : urls) {
        // The script appends, so the previous URL's record has to go before the next call.
        fs::remove(folder_ / "record.part");
        std::string error;
        ASSERT_TRUE(open_in_browser(url, error)) << error;
        // The "done" line is written last; waiting for it keeps a half-written record from being
        // compared.
        ASSERT_TRUE(test::poll_until([&] { return record().ends_with("done\n"); }, std::chrono::seconds(10)));
        // The brackets show where each argument begins and ends: a URL split at a space would give
        // two bracketed lines instead of one.
        EXPECT_EQ(record(), "[" + url + "]\ndone\n");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::Not(testing::HasSubstr("browser-noise")));
    EXPECT_FALSE(fs::exists(folder_ / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(XdgOpenTest, TheOpenersStatusSaysWhetherABrowserTookTheUrl) {
    struct Row {
        const char* script;
        bool opened;
        const char* error;
    };
    const Row rows[] = {
        {"exit 0", true, ""},
        {"exit 3", false, "status 3"},  // no usable program
        {"exit 4", false, "status 4"},  // the program failed
        {"kill -9 $$", false, "signaal 9"},
        // A browser that keeps xdg-open until it ends took the URL: it is not waited for.
        {"exec /bin/sleep 5", true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        // Overwriting keeps the execute permission set in SetUp. A row that needs another program
        // names its full path, since PATH has no system folder.
        std::ofstream(folder_ / "xdg-open") << "#!/bin/sh\n" << row.script << "\n";
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(open_in_browser("https://dienst.voorbeeld.nl/app#uitleg", error), row.opened);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        if (row.opened)
            EXPECT_EQ(error, "");
        else
            EXPECT_THAT(error, testing::HasSubstr(row.error));
    }
}

TEST_F(XdgOpenTest, AMissingOpenerIsAnErrorNotAFault) {
    // PATH has no other folder, so an opener installed on the machine cannot step in.
    fs::remove(folder_ / "xdg-open");
    std::string error;
    EXPECT_FALSE(open_in_browser("https://dienst.voorbeeld.nl/app#uitleg", error));
    EXPECT_THAT(error, testing::HasSubstr("xdg-open"));
}

}  // namespace
}  // namespace mirla
