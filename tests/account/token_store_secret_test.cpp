/*
 * Runs the store from make_token_store against a Secret Service on the session bus, first through
 * its own calls, then through secret-tool and through whole Account objects. The keyring is shared
 * by all SecretService tests and outlives each of them, so every one starts by clearing the pair.
 * The last test needs the opposite surroundings, a bus that cannot be reached, and therefore
 * belongs in a separate run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "account/account.h"
#include "account/log_watch.h"
#include "platform/token_store.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

using testing::HasSubstr;

// Run by with_private_keyring.sh: a private session bus with a fresh, unlocked gnome-keyring and a
// throw-away HOME.

std::string command_output(const std::string& command) {
    // Holds standard output alone unless the command redirects the rest. A command that cannot be
    // started gives empty text, just like one that prints nothing.
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Looks for the needle in the raw bytes of each regular file, so binary files count too. The
// error_code overloads keep the walk from throwing when an entry vanishes meanwhile; a folder that
// cannot be listed gives false.
bool some_file_below_holds(const std::filesystem::path& folder, const std::string& needle) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.find(needle) != std::string::npos) return true;
    }
    return false;
}

class SecretService : public test::LogWatchedTest {
  protected:
    void SetUp() override {
        // This override replaces the base class's SetUp, which therefore has to be called by hand.
        test::LogWatchedTest::SetUp();
        std::string error;
        ASSERT_TRUE(store->clear(error)) << error;
    }
    std::unique_ptr<TokenStore> store = make_token_store();
};

TEST_F(SecretService, NothingStoredReadsAsAnEmptyPair) {
    // Filled beforehand, so a read that reports success but leaves the pair alone is noticed.
    TokenPair pair{"x", "y"};
    std::string error;
    EXPECT_TRUE(store->read(pair, error)) << error;
    EXPECT_EQ(pair, TokenPair{});
    // Removing what is not there is no failure either.
    EXPECT_TRUE(store->clear(error)) << error;
}

TEST_F(SecretService, APairIsReadBackExactlyAndReplacedWhole) {
    // Quotes, a backslash, a line end and non-ASCII text would show a mistake in packing two
    // tokens into one secret. Nothing is cleared between rows: the third follows a pair with a
    // refresh token, so a leftover "ref-s3cr3t-één ☃" would show up. The long access token is 4006
    // bytes.
    const TokenPair pairs[] = {
        {"acc-s3cr3t-1", "ref-s3cr3t-1"},
        {"acc-s3cr3t \"quoted\" \\ back\nline", "ref-s3cr3t-één ☃"},
        {"acc-s3cr3t-only", ""},
        {"", ""},
        {std::string(4000, 'a') + "s3cr3t", "ref-s3cr3t-long"},
    };
    for (const auto& pair : pairs) {
        std::string error;
        ASSERT_TRUE(store->write(pair, error)) << error;
        TokenPair back;
        EXPECT_TRUE(store->read(back, error)) << error;
        EXPECT_EQ(back, pair);
    }
}

TEST_F(SecretService, ThePairIsOneItemAndNeverAFileInTheClear) {
    std::string error;
    ASSERT_TRUE(store->write({"acc-s3cr3t-item", "ref-s3cr3t-item"}, error)) << error;

    // One lookup by the attribute "account" with value "service" has to give both tokens.
    const std::string item = command_output("secret-tool lookup account service 2>/dev/null");
    EXPECT_THAT(item, HasSubstr("acc-s3cr3t-item"));
    EXPECT_THAT(item, HasSubstr("ref-s3cr3t-item"));
    const std::string listed = command_output("secret-tool search --all account service 2>&1");
    size_t items = 0;
    // Counts the object paths, which secret-tool prints in brackets, one for each item. Searching
    // on from at + 1 keeps the same path from being found twice.
    for (size_t at = listed.find("[/"); at != std::string::npos; at = listed.find("[/", at + 1)) ++items;
    EXPECT_EQ(items, 1u) << listed;

    // The keyring on disk is encrypted, and the client wrote no other file.
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // The needle is the tail that both tokens share, so one walk covers the pair.
    EXPECT_FALSE(some_file_below_holds(home, "s3cr3t-item"));

    ASSERT_TRUE(store->clear(error)) << error;
    EXPECT_EQ(command_output("secret-tool lookup account service 2>/dev/null"), "");
}

TEST_F(SecretService, ASignInSurvivesARestartAndASignOutToo) {
    {
        // Each Account is destroyed before the next is made, so the pair, and later its absence,
        // can only be passed on through the keyring.
        Account first("http://127.0.0.1:9", make_token_store());
        first.store_pair("acc-s3cr3t-kept", "ref-s3cr3t-kept");
    }
    {
        Account second("http://127.0.0.1:9", make_token_store());
        EXPECT_TRUE(second.is_logged_in());
        EXPECT_EQ(second._tokens(), (TokenPair{"acc-s3cr3t-kept", "ref-s3cr3t-kept"}));
        second.do_logout();
    }
    Account third("http://127.0.0.1:9", make_token_store());
    EXPECT_FALSE(third.is_logged_in());
    // An empty log shows that none of the reads and writes above failed along the way.
    EXPECT_EQ(log(), "");
}

TEST_F(SecretService, OldTokensInTheSettingsFileMoveIntoTheKeyring) {
    const std::filesystem::path settings = std::filesystem::path(std::getenv("HOME")) / ".dictation.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the account reads it.
    std::ofstream(settings, std::ios::binary)
        << R"({"access_token": "acc-s3cr3t-old", "refresh_token": "r-s3cr3t"})";
    {
        Account account("http://127.0.0.1:9", make_token_store());
        EXPECT_TRUE(account.is_logged_in());
    }
    TokenPair pair;
    std::string error;
    // The fixture's own store does the reading, so the pair has reached the keyring and not just
    // the account's memory.
    EXPECT_TRUE(store->read(pair, error)) << error;
    EXPECT_EQ(pair, (TokenPair{"acc-s3cr3t-old", "r-s3cr3t"}));
    std::ifstream in(settings, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "{\r\n  \"access_token\": \"\",\r\n  \"refresh_token\": \"\"\r\n}");
    // This home is shared with the other tests of the run; a settings file left behind would be
    // seen by their accounts.
    std::filesystem::remove(settings);
}

// Run with a session bus address that leads nowhere.
TEST(NoSecretService, TheStoreFailsPlainlyAndTheUserIsSignedOut) {
    test::TempHome home;
    auto store = make_token_store();
    TokenPair pair{"x", "y"};
    std::string error;
    EXPECT_FALSE(store->read(pair, error));
    // A failed read empties the pair as well, so a caller cannot take old contents for stored
    // tokens.
    EXPECT_EQ(pair, TokenPair{});
    EXPECT_THAT(error, HasSubstr("Secret Service"));
    error.clear();
    EXPECT_FALSE(store->write({"acc-s3cr3t", "ref-s3cr3t"}, error));
    EXPECT_NE(error, "");

    testing::internal::CaptureStdout();
    Account account("http://127.0.0.1:9", make_token_store());
    // The failed write is visible only in the log here; the next call then fails on reading.
    account.store_pair("acc-s3cr3t", "ref-s3cr3t");
    EXPECT_FALSE(account.is_logged_in());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_THAT(log, HasSubstr("[!] kon tokens niet opslaan: Secret Service"));
    EXPECT_THAT(log, HasSubstr("[!] kon tokens niet lezen: Secret Service"));
    // Both tokens contain this text, so one search shows that neither was logged.
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

}  // namespace
}  // namespace mirla
