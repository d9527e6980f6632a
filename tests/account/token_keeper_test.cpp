/*
 * Checks that tokens live in the token store, and that tokens left in the settings file are moved
 * there once, by the first operation on a keeper. Each test works in a temporary home and shares a
 * FakeTokenState with the fake store, through which it presets the pair, makes reads or writes
 * fail and counts writes. A read returns the pair together with its session; replace_within takes
 * that session back and writes only while it is still the current one.
 */
#include "account/token_keeper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/account.h"
#include "account/log_watch.h"
#include "fakes/fake_service.h"
#include "platform/fake/fake_token_store.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

using testing::HasSubstr;
using testing::Not;

class TokenKeeperTest : public test::LogWatchedTest {
  protected:
    // Declared before the keeper, so the temporary home is there before the keeper is made and is
    // removed after it.
    test::TempHome home;
    // The keeper owns the store itself; this shared state is how a test still reaches what the
    // store holds.
    std::shared_ptr<FakeTokenState> store = std::make_shared<FakeTokenState>();
    TokenKeeper keeper{std::make_unique<FakeTokenStore>(store)};
};

TEST_F(TokenKeeperTest, OldTokensMoveFromTheSettingsFileIntoTheStoreOnFirstUse) {
    struct Case {
        const char* file;
        TokenPair moved;
        const char* file_after;
    };
    // Other keys keep their value and place, and both token keys end up present and blank. In the
    // second case only access_token was there, so refresh_token is added at the end; in the third
    // the number 5 counts as no access token and is blanked as well.
    const Case cases[] = {
        {R"({"language": "nl", "access_token": "acc-s3cr3t", "refresh_token": "ref-s3cr3t", "hotkey": "ctrl"})",
         {"acc-s3cr3t", "ref-s3cr3t"},
         "{\r\n  \"language\": \"nl\",\r\n  \"access_token\": \"\",\r\n  \"refresh_token\": \"\",\r\n  "
         "\"hotkey\": "
         "\"ctrl\"\r\n}"},
        {R"({"access_token": "acc-s3cr3t"})",
         {"acc-s3cr3t", ""},
         "{\r\n  \"access_token\": \"\",\r\n  \"refresh_token\": \"\"\r\n}"},
        {R"({"refresh_token": "ref-s3cr3t", "access_token": 5})",
         {"", "ref-s3cr3t"},
         "{\r\n  \"refresh_token\": \"\",\r\n  \"access_token\": \"\"\r\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::TempHome fresh;
        fresh.write(".dictation.json", c.file);
        auto state = std::make_shared<FakeTokenState>();
        // An earlier pair shows that the move replaces the pair as a whole: the second case must
        // end with an empty refresh token, not with "ref-s3cr3t-earlier".
        state->pair = {"acc-s3cr3t-earlier", "ref-s3cr3t-earlier"};
        Account account("http://127.0.0.1:9", std::make_unique<FakeTokenStore>(state));

        // This first call sets off the move, so it has to precede the checks on the store and the
        // file. A refresh token alone, as in the third case, does not count as signed in.
        EXPECT_EQ(account.is_logged_in(), !c.moved.access.empty());

        EXPECT_EQ(state->pair, c.moved);
        EXPECT_EQ(state->writes, 1);
        EXPECT_EQ(account._tokens(), c.moved);
        EXPECT_EQ(fresh.read(".dictation.json"), c.file_after);
    }
}

TEST_F(TokenKeeperTest, ASettingsFileWithoutOldTokensLeavesTheStoreUntouched) {
    // Blank tokens, absent keys, values of the wrong type and text that does not parse all mean
    // that there is nothing to move. The file must then stay the same to the byte, without even
    // being reformatted.
    const char* files[] = {
        R"({"access_token": "", "refresh_token": ""})",
        R"({"language": "nl"})",
        R"({"access_token": null, "refresh_token": ["x"]})",
        "not json at all",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        test::TempHome fresh;
        fresh.write(".dictation.json", file);
        auto state = std::make_shared<FakeTokenState>();
        state->pair = {"acc-s3cr3t-kept", "ref-s3cr3t-kept"};
        TokenKeeper fresh_keeper(std::make_unique<FakeTokenStore>(state));

        EXPECT_EQ(fresh_keeper.read().pair, state->pair);

        EXPECT_EQ(state->writes, 0);
        EXPECT_EQ(fresh.read(".dictation.json"), file);
    }
    // The homes of the loop are gone here, so this keeper works in the fixture's home, where no
    // settings file was written; reading must not create one.
    TokenKeeper no_file(std::make_unique<FakeTokenStore>(store));
    no_file.read();
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".dictation.json"));
}

TEST_F(TokenKeeperTest, TheMigrationRunsOncePerProcessWhateverTheFirstOperation) {
    struct First {
        const char* name;
        std::function<void(TokenKeeper&)> operation;
        int writes;
        TokenPair pair;  // the migrated pair, then whatever the operation itself did
    };
    // The move costs one write, as "read" shows. "replace" comes to two: first the old pair from
    // the file, then the new one over it. The order matters, because a move made after the
    // operation would bring the old tokens back.
    const First firsts[] = {
        {"read", [](TokenKeeper& k) { k.read(); }, 1, {"acc-s3cr3t-old", "r"}},
        {"replace",
         [](TokenKeeper& k) {
             k.replace({"acc-s3cr3t-new", "ref-s3cr3t-new"});
         },
         2,
         {"acc-s3cr3t-new", "ref-s3cr3t-new"}},
        {"clear", [](TokenKeeper& k) { k.clear(); }, 1, {}},
    };
    for (const auto& first : firsts) {
        SCOPED_TRACE(first.name);
        test::TempHome fresh;
        fresh.write(".dictation.json", R"({"access_token": "acc-s3cr3t-old", "refresh_token": "r"})");
        auto state = std::make_shared<FakeTokenState>();
        TokenKeeper k(std::make_unique<FakeTokenStore>(state));

        first.operation(k);
        EXPECT_EQ(state->writes, first.writes);
        EXPECT_EQ(state->pair, first.pair);

        // Tokens that turn up in the file after the first operation stay there: the same keeper
        // does not look again, so the write count stands still.
        fresh.write(".dictation.json", R"({"access_token": "acc-s3cr3t-again", "refresh_token": "r"})");
        k.read();
        EXPECT_EQ(state->writes, first.writes);
        EXPECT_THAT(fresh.read(".dictation.json"), HasSubstr("acc-s3cr3t-again"));
    }
}

TEST_F(TokenKeeperTest, AStoreThatRefusesTheMigrationKeepsTheTokensInTheFile) {
    home.write(".dictation.json", R"({"access_token": "acc-s3cr3t", "refresh_token": "ref-s3cr3t"})");
    // The file may be blanked only after the store has accepted the pair; otherwise a locked
    // keyring would lose the only copy.
    store->write_error = "keyring locked";

    // The tokens still in the file are not used in place of the store's, so the result is an empty
    // pair.
    EXPECT_EQ(keeper.read().pair, TokenPair{});

    EXPECT_EQ(home.read(".dictation.json"),
              R"({"access_token": "acc-s3cr3t", "refresh_token": "ref-s3cr3t"})");
    // The pattern has to match the whole log and its middle part cannot cross a line end, so
    // exactly one line was logged.
    EXPECT_THAT(log(), testing::MatchesRegex("\\[!\\] [^\n]*: keyring locked\n"));
}

TEST_F(TokenKeeperTest, AStoreThatCannotBeReadReadsAsSignedOutAndIsLoggedOncePerSpell) {
    store->pair = {"acc-s3cr3t", "ref-s3cr3t"};
    store->read_error = "no Secret Service";
    Account account("http://127.0.0.1:9", std::make_unique<FakeTokenStore>(store));

    EXPECT_FALSE(account.is_logged_in());
    EXPECT_EQ(account._tokens(), TokenPair{});
    EXPECT_EQ(account._authed("get", "/corrections"), std::nullopt);
    // Three calls have met the failing store by now, yet there is one line.
    EXPECT_THAT(log(), testing::MatchesRegex("\\[!\\] kon tokens niet lezen: no Secret Service\n"));

    // One successful read ends the spell, so the next failure is logged again. The last check sees
    // both lines because log() still includes the earlier one.
    store->read_error.reset();
    EXPECT_TRUE(account.is_logged_in());
    store->read_error = "no Secret Service";
    EXPECT_FALSE(account.is_logged_in());
    EXPECT_EQ(log(),
              "[!] kon tokens niet lezen: no Secret Service\n[!] kon tokens niet lezen: no Secret Service\n");
}

TEST_F(TokenKeeperTest, AFailedWriteIsLoggedAndTokensNeverGoToTheSettingsFile) {
    home.write(".dictation.json", R"({"language": "en"})");
    store->write_error = "refused";

    EXPECT_FALSE(keeper.replace({"acc-s3cr3t", "ref-s3cr3t"}));
    // The session is read just before the call, so it is the store that refuses here and not a
    // changed session. Unlike failed reads, each failed write logs its own line.
    EXPECT_FALSE(keeper.replace_within({"acc-s3cr3t", "ref-s3cr3t"}, keeper.read().session));
    EXPECT_FALSE(keeper.clear());

    EXPECT_EQ(store->pair, TokenPair{});
    EXPECT_EQ(log(),
              "[!] kon tokens niet opslaan: refused\n[!] kon tokens niet opslaan: refused\n"
              "[!] kon tokens niet wissen: refused\n");
    EXPECT_EQ(home.read(".dictation.json"), R"({"language": "en"})");

    store->write_error.reset();
    EXPECT_TRUE(keeper.replace({"acc-s3cr3t", "ref-s3cr3t"}));
    EXPECT_EQ(store->pair, (TokenPair{"acc-s3cr3t", "ref-s3cr3t"}));
    EXPECT_THAT(home.read(".dictation.json"), Not(HasSubstr("s3cr3t")));
}

TEST_F(TokenKeeperTest, ARefreshedPairIsDroppedWhenTheSessionChangedMeanwhile) {
    keeper.replace({"acc-s3cr3t-1", "ref-s3cr3t-1"});
    const auto before = keeper.read();
    // Keeping the session through a refresh lets a later refresh use the same number; a new
    // session here would make the keeper drop its own next pair.
    EXPECT_TRUE(keeper.replace_within({"acc-s3cr3t-2", "ref-s3cr3t-2"}, before.session));
    EXPECT_EQ(keeper.read().session, before.session);  // a refresh keeps the session

    const std::pair<const char*, std::function<void()>> interruptions[] = {
        {"sign-out", [&] { keeper.clear(); }},
        {"sign-in",
         [&] {
             keeper.replace({"acc-s3cr3t-other", "ref-s3cr3t-other"});
         }},
    };
    for (const auto& [name, interrupt] : interruptions) {
        SCOPED_TRACE(name);
        // Plays a refresh that was under way: the session is noted, the user signs out or in, and
        // then the late pair arrives. Writing it would undo the sign-out or overwrite the other
        // account's tokens.
        const auto snapshot = keeper.read();
        interrupt();
        // Taken after the interruption, so it is the empty pair for the sign-out and the other
        // account's pair for the sign-in.
        const TokenPair after = store->pair;
        EXPECT_FALSE(keeper.replace_within({"acc-s3cr3t-late", "ref-s3cr3t-late"}, snapshot.session));
        EXPECT_EQ(store->pair, after);
    }
}

}  // namespace
}  // namespace mirla
