// The same storage suite against both engines: SQLite in a temporary file, PostgreSQL at the URL that
// with_postgres.sh puts into MIRLA_TEST_POSTGRES_URL (a server it started in a temporary folder).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>

#include "postgres_test_database.h"
#include "service/storage/open_storage.h"
#include "service/storage/postgres/postgres_migrations.h"
#include "service/storage/sqlite/sqlite_migrations.h"
#include "support/temp_home.h"

namespace mirla::service {
namespace {

// Drives the same storage calls through each engine, which is a name for the test's title and a
// function that turns a test's folder into the target string for open_storage. The fixture opens
// that target before each test. The tests then pass clock values in as plain numbers, so expiry,
// idle and grace limits are checked at the exact second without waiting. Tests about shared or
// concurrent use open further storages on the same target, as other instances of the service
// would. The tests outside the suite cover what only a SQLite file has: an older schema built by
// hand, a folder that cannot be made, and file permissions.
struct Engine {
    std::string name;
    // SetUp calls this once for each test, so an engine can prepare a fresh database here. The
    // SQLite one builds a path inside the folder; the PostgreSQL one ignores the folder.
    std::function<std::string(const std::filesystem::path& folder)> target;  // empty: not available here
};

class StorageSuite : public ::testing::TestWithParam<Engine> {
  protected:
    // GTEST_SKIP returns from SetUp at once and keeps the test body from running, so no body meets
    // the storage_ that is still null then.
    void SetUp() override {
        target_ = GetParam().target(home_.path());
        if (target_.empty()) GTEST_SKIP() << "no PostgreSQL server: run through with_postgres.sh";
        storage_ = open_storage(target_);
    }
    // Uses the address as its own folded key, so callers pass it in lower case. The last argument
    // is false: the account is created whether or not others exist.
    User user(const std::string& email) {
        auto u = storage_->create_user(email, email, "hash-" + email, false);
        EXPECT_TRUE(u.has_value());
        return *u;
    }
    // Builds both tokens from the tag, and the refresh token lives ten times as long as the access
    // token: tag "1" with expires 1000 gives acc-1 until 1000 and ref-1 until 10000. Pairs meant
    // for rotate are built with user 0 and an empty family, because rotate takes those from the
    // token being used.
    IssuedPair pair(std::int64_t user_id, const std::string& tag, const std::string& family,
                    UnixSeconds expires) {
        return IssuedPair{"acc-" + tag, "ref-" + tag, user_id, family, expires, expires * 10};
    }

    // Declared before storage_ and so destroyed after it: the database is closed while the
    // folder's object still exists.
    test::TempHome home_;
    std::string target_;
    std::unique_ptr<Storage> storage_;
};

TEST_P(StorageSuite, UsersAreUniqueByFoldedAddressAndTheFirstIsCreatedOnce) {
    ASSERT_TRUE(storage_->create_user("Ann@x.nl", "ann@x.nl", "h1", true).has_value());
    // The address is free, so only the last argument can refuse this: true asks for the very first
    // account. The same call with false succeeds below.
    EXPECT_FALSE(storage_->create_user("bob@x.nl", "bob@x.nl", "h2", true).has_value())
        << "a second first account";
    EXPECT_FALSE(storage_->create_user("ANN@x.nl", "ann@x.nl", "h3", false).has_value()) << "a taken address";
    const auto bob = storage_->create_user("bob@x.nl", "bob@x.nl", "h2", false);
    ASSERT_TRUE(bob.has_value());
    EXPECT_EQ(storage_->user_count(), 2);
    EXPECT_TRUE(storage_->user_by_email("ann@x.nl")->is_admin) << "the first account manages the service";
    EXPECT_FALSE(bob->is_admin);
    const auto ann = storage_->user_by_email("ann@x.nl");
    ASSERT_TRUE(ann.has_value());
    EXPECT_EQ(ann->email, "Ann@x.nl");
    EXPECT_EQ(ann->password_hash, "h1");
    EXPECT_EQ(storage_->user_by_id(bob->id)->email, "bob@x.nl");
    EXPECT_FALSE(storage_->user_by_id(bob->id + 100).has_value());
}

TEST_P(StorageSuite, CodesAreTakenOnceAndOnlyForTheirKind) {
    const User u = user("a@x.nl");
    storage_->store_code("c1", CodeKind::signin, OneTimeCode{u.id, "http://127.0.0.1:5000/cb", 120, ""});
    // Asking with the wrong kind must not use the code up, or the take with the right kind below
    // would fail.
    EXPECT_FALSE(storage_->take_code("c1", CodeKind::handoff).has_value());
    EXPECT_TRUE(storage_->code_open("c1", CodeKind::signin, 119)) << "looking leaves it open";
    EXPECT_FALSE(storage_->code_open("c1", CodeKind::signin, 120)) << "expired";
    // Time 0 lies well before the expiry at 120, so only the kind can be the reason for this
    // refusal.
    EXPECT_FALSE(storage_->code_open("c1", CodeKind::handoff, 0)) << "another kind";
    // take_code is given no time, so it hands back expires_at for the caller to compare.
    const auto code = storage_->take_code("c1", CodeKind::signin);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->user_id, u.id);
    EXPECT_EQ(code->redirect_uri, "http://127.0.0.1:5000/cb");
    EXPECT_EQ(code->expires_at, 120);
    EXPECT_EQ(code->code_challenge, "");
    EXPECT_FALSE(storage_->take_code("c1", CodeKind::signin).has_value());
    EXPECT_FALSE(storage_->code_open("c1", CodeKind::signin, 0)) << "taken";
    storage_->store_code("c2", CodeKind::signin, OneTimeCode{u.id, "http://127.0.0.1:5000/cb", 120, "chal"});
    EXPECT_EQ(storage_->take_code("c2", CodeKind::signin)->code_challenge, "chal");
}

TEST_P(StorageSuite, RotationIssuesTheNextPairAndReuseAfterTheGraceRevokesTheFamily) {
    const User u = user("a@x.nl");
    storage_->store_pair(pair(u.id, "1", "fam", 1000));
    storage_->store_pair(pair(u.id, "other", "fam2", 1000));
    EXPECT_EQ(storage_->access_owner("acc-1", 999), u.id);
    EXPECT_FALSE(storage_->access_owner("acc-1", 1000).has_value()) << "expired at its time";

    // The arguments are the token, the time now, the grace window and the next pair. The first use
    // at 500 with a window of 10 leaves further uses open through 509 and closes them at 510.
    EXPECT_EQ(storage_->rotate("ref-1", 500, 10, pair(0, "2", "", 2000)), Rotation::rotated);
    EXPECT_EQ(storage_->access_owner("acc-2", 500), u.id) << "the next pair belongs to the same user";
    EXPECT_EQ(storage_->rotate("ref-1", 509, 10, pair(0, "2b", "", 2000)), Rotation::rotated)
        << "a second use within the grace window";
    EXPECT_EQ(storage_->access_owner("acc-2b", 509), u.id);
    EXPECT_EQ(storage_->access_owner("acc-2", 509), u.id) << "the first use's pair stays";
    // Had the use at 509 restarted the window, 510 would still fall inside it. Reuse also means
    // that the offered pair is not stored, so acc-3 has no owner below.
    EXPECT_EQ(storage_->rotate("ref-1", 510, 10, pair(0, "3", "", 2000)), Rotation::reused)
        << "the window counts from the first use, not from the latest";
    for (const char* gone : {"acc-2", "acc-2b", "acc-3"})
        EXPECT_FALSE(storage_->access_owner(gone, 510).has_value()) << gone << ": the family is revoked";
    // ref-2 itself was never used, but it went with its family. A revoked token gives the same
    // answer as one that was never issued.
    EXPECT_EQ(storage_->rotate("ref-2", 510, 10, pair(0, "4", "", 2000)), Rotation::unknown);
    EXPECT_EQ(storage_->access_owner("acc-other", 510), u.id) << "another sign-in stays";

    // ref-other runs until 1000 * 10 = 10000 and is refused at exactly that second. Its family was
    // not revoked, so the answer is expired and not unknown.
    EXPECT_EQ(storage_->rotate("ref-other", 10000, 10, pair(0, "5", "", 20000)), Rotation::expired);
    EXPECT_EQ(storage_->rotate("nothing", 1, 10, pair(0, "6", "", 2)), Rotation::unknown);
}

TEST_P(StorageSuite, RevokingAFamilyByAnyOfItsRefreshTokensLeavesOtherFamilies) {
    const User u = user("a@x.nl");
    storage_->store_pair(pair(u.id, "1", "fam", 1000));
    storage_->store_pair(pair(u.id, "other", "fam2", 1000));
    ASSERT_EQ(storage_->rotate("ref-1", 500, 10, pair(0, "2", "", 2000)), Rotation::rotated);

    storage_->revoke_family("ref-1");  // the used one still names its family
    EXPECT_FALSE(storage_->access_owner("acc-2", 501).has_value());
    EXPECT_EQ(storage_->rotate("ref-2", 501, 10, pair(0, "3", "", 2000)), Rotation::unknown);
    EXPECT_EQ(storage_->access_owner("acc-other", 501), u.id);
    // An unknown token names no family, so the call changes nothing and reports no error.
    storage_->revoke_family("never-issued");
    EXPECT_EQ(storage_->access_owner("acc-other", 501), u.id);
}

TEST_P(StorageSuite, WordsMergeInOneStepAndStayPerUser) {
    const User a = user("a@x.nl");
    const User b = user("b@x.nl");
    // Makes a merge function that ignores what is stored. The entry is captured by value, so the
    // returned function owns its copy after replace_with has returned.
    const auto replace_with = [](WordEntry e) { return [e](const std::optional<WordEntry>&) { return e; }; };
    EXPECT_EQ(storage_->save_word(a.id, "kaat", replace_with({"Kaat", {"kat"}})), WordSave::created);
    // Filled from inside the merge function, to show that save_word hands over the stored entry
    // and not an empty one when the key exists.
    std::optional<WordEntry> seen;
    EXPECT_EQ(storage_->save_word(a.id, "kaat",
                                  [&](const std::optional<WordEntry>& stored) {
                                      seen = stored;
                                      return WordEntry{"Kaat", {"kat", "kad"}};
                                  }),
              WordSave::updated);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, (WordEntry{"Kaat", {"kat"}}));
    storage_->save_word(a.id, "mirla", replace_with({"Mirla", {"mierla", "mir la"}}));
    // The same key under another user makes a separate entry; it neither updates nor blocks a's
    // "kaat".
    storage_->save_word(b.id, "kaat", replace_with({"KAAT", {}}));
    EXPECT_EQ(storage_->words(a.id),
              (std::vector<WordEntry>{{"Kaat", {"kat", "kad"}}, {"Mirla", {"mierla", "mir la"}}}));
    EXPECT_EQ(storage_->words(b.id), (std::vector<WordEntry>{{"KAAT", {}}}));
}

TEST_P(StorageSuite, AttemptsSessionsQuestionsAndPurge) {
    const User u = user("a@x.nl");
    // Each replacement holds only against the count it was computed from: of two racing attempts one wins.
    EXPECT_TRUE(storage_->replace_failures("k", {}, {1, 10}));
    // The second argument is the count the caller started from, and {} stands for no failures yet.
    // Another attempt has already stored {1, 10}, so this one no longer matches and must not
    // overwrite it.
    EXPECT_FALSE(storage_->replace_failures("k", {}, {1, 11})) << "a first attempt counted twice";
    EXPECT_TRUE(storage_->replace_failures("k", {1, 10}, {2, 20}));
    EXPECT_FALSE(storage_->replace_failures("k", {1, 10}, {2, 21})) << "computed from a stale count";
    const FailedAttempts f = storage_->failures("k");
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.last_at, 20);
    storage_->clear_failures("k");
    // After clearing, the count reads as zero again, the same starting point as a key that was
    // never stored.
    EXPECT_EQ(storage_->failures("k").count, 0);

    // A session lives until its end, and only while each use comes within its idle time of the one before.
    storage_->store_session("s", u.id, 100, 30);
    // The arguments are the token, the time now and the idle end to set if the use is allowed. The
    // session starts with its end at 100 and its idle end at 30; uses at 29, 58 and 87 move the
    // idle end to 59, 88 and 117.
    EXPECT_EQ(storage_->session_owner("s", 29, 59), u.id);
    EXPECT_EQ(storage_->session_owner("s", 58, 88), u.id) << "the use at 29 moved the idle end";
    EXPECT_EQ(storage_->session_owner("s", 87, 117), u.id);
    // The idle end stands at 117 by now, so only the fixed end at 100 can refuse this use.
    EXPECT_FALSE(storage_->session_owner("s", 100, 130).has_value()) << "the end holds whatever the use";
    storage_->store_session("idle", u.id, 100, 30);
    // The idle end is exclusive too: a first use at 30 comes too late for a session idle until 30.
    EXPECT_FALSE(storage_->session_owner("idle", 30, 60).has_value());
    storage_->store_session("ended", u.id, 100, 30);
    storage_->end_session("ended");
    EXPECT_FALSE(storage_->session_owner("ended", 1, 31).has_value());
    storage_->store_session("purged", u.id, 1000, 50);

    storage_->add_question(u.id, "kat", "Kaat", 5);
    const auto qs = storage_->questions(u.id);
    ASSERT_EQ(qs.size(), 1u);
    EXPECT_EQ(qs[0].misheard, "kat");
    EXPECT_EQ(qs[0].canonical, "Kaat");

    storage_->store_code("old", CodeKind::signin, OneTimeCode{u.id, "", 50, ""});
    storage_->store_code("new", CodeKind::signin, OneTimeCode{u.id, "", 500, ""});
    storage_->purge_expired(100);
    // take_code does not look at the time, so an empty answer shows that the purge removed the row
    // and not merely that the code had expired.
    EXPECT_FALSE(storage_->take_code("old", CodeKind::signin).has_value());
    EXPECT_TRUE(storage_->take_code("new", CodeKind::signin).has_value());
    // Asked at time 1, before both the idle end at 50 and the end at 1000, so only a removed row
    // explains the refusal. The purge at 100 therefore goes by the idle end as well as the end.
    EXPECT_FALSE(storage_->session_owner("purged", 1, 51).has_value()) << "idle since 50";
}

TEST_P(StorageSuite, EntriesAreReplacedRenamedAndDeletedOnlyForTheirUser) {
    const User a = user("a@x.nl");
    const User b = user("b@x.nl");
    // Picks the key from the few names used here: both spellings of Kaat share "kaat", and
    // anything else goes under "mirla".
    const auto store = [&](const User& u, WordEntry e) {
        storage_->save_word(u.id, e.canonical == "Kaat" || e.canonical == "KAAT" ? "kaat" : "mirla",
                            [e](const std::optional<WordEntry>&) { return e; });
    };
    store(a, {"Kaat", {"kat", "kad"}});
    store(a, {"Mirla", {"mierla"}});
    store(b, {"KAAT", {"kat"}});

    // The arguments are the user, the current key, the new key and the new entry. Equal keys edit
    // the entry in place, and its old list of misheard forms is replaced, not merged: "kat" is
    // gone.
    EXPECT_EQ(storage_->replace_word(a.id, "kaat", "kaat", {"Kaat", {"kad"}}), WordEdit::replaced);
    EXPECT_EQ(storage_->replace_word(a.id, "kaat", "mirla", {"Mirla", {}}), WordEdit::taken)
        << "another entry's key";
    // This rename finds the entry still under "kaat", so the refused move to "mirla" above left it
    // where it was.
    EXPECT_EQ(storage_->replace_word(a.id, "kaat", "caat", {"Caat", {"kad"}}), WordEdit::replaced);
    EXPECT_EQ(storage_->replace_word(a.id, "kaat", "x", {"X", {}}), WordEdit::missing)
        << "the old key is gone";
    EXPECT_EQ(storage_->words(a.id), (std::vector<WordEntry>{{"Caat", {"kad"}}, {"Mirla", {"mierla"}}}));
    std::optional<WordEntry> seen;
    storage_->save_word(a.id, "caat", [&](const std::optional<WordEntry>& stored) {
        seen = stored;
        return *stored;
    });
    EXPECT_EQ(seen, (WordEntry{"Caat", {"kad"}})) << "a merge finds the renamed entry under its new key";

    EXPECT_FALSE(storage_->delete_word(b.id, "mirla")) << "not b's entry";
    EXPECT_TRUE(storage_->delete_word(a.id, "mirla"));
    EXPECT_FALSE(storage_->delete_word(a.id, "mirla"));
    EXPECT_EQ(storage_->words(a.id).size(), 1u);
    EXPECT_EQ(storage_->words(b.id), (std::vector<WordEntry>{{"KAAT", {"kat"}}})) << "b's list untouched";
}

TEST_P(StorageSuite, QuestionsAreTakenOnceByTheirOwner) {
    const User a = user("a@x.nl");
    const User b = user("b@x.nl");
    storage_->add_question(a.id, "kat", "Kaat", 5);
    storage_->add_question(a.id, "mierla", "Mirla", 6);
    const auto first = storage_->questions(a.id).at(0);
    // A refused take must leave the question in place; its owner takes the same id right after.
    EXPECT_FALSE(storage_->take_question(b.id, first.id).has_value()) << "another user's question";
    const auto taken = storage_->take_question(a.id, first.id);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->misheard, "kat");
    EXPECT_EQ(taken->canonical, "Kaat");
    EXPECT_FALSE(storage_->take_question(a.id, first.id).has_value()) << "taken once";
    ASSERT_EQ(storage_->questions(a.id).size(), 1u);
    EXPECT_EQ(storage_->questions(a.id)[0].misheard, "mierla");
}

TEST_P(StorageSuite, RevokingEverythingEndsEachCredentialOfTheUserOnly) {
    const User a = user("a@x.nl");
    const User b = user("b@x.nl");
    // Two families for one user, because revoke_everything has to reach past a single sign-in,
    // unlike revoke_family.
    storage_->store_pair(pair(a.id, "a1", "fa1", 1000));
    storage_->store_pair(pair(a.id, "a2", "fa2", 1000));
    storage_->store_pair(pair(b.id, "b1", "fb1", 1000));
    storage_->store_session("sa", a.id, 1000, 1000);
    storage_->store_session("sa-kept", a.id, 1000, 1000);
    storage_->store_session("sb", b.id, 1000, 1000);
    storage_->store_code("ca", CodeKind::handoff, OneTimeCode{a.id, "", 1000, ""});
    storage_->set_password_hash(a.id, "new-hash");

    // The second argument names the one session to spare. The next call passes an empty one, and
    // then sa-kept ends too.
    storage_->revoke_everything(a.id, "sa-kept");
    EXPECT_FALSE(storage_->access_owner("acc-a1", 1).has_value());
    EXPECT_FALSE(storage_->access_owner("acc-a2", 1).has_value());
    EXPECT_EQ(storage_->rotate("ref-a1", 1, 0, pair(0, "a3", "", 2000)), Rotation::unknown);
    EXPECT_FALSE(storage_->session_owner("sa", 1, 1000).has_value());
    EXPECT_EQ(storage_->session_owner("sa-kept", 1, 1000), a.id) << "the session that asked stays";
    storage_->revoke_everything(a.id, {});
    EXPECT_FALSE(storage_->session_owner("sa-kept", 1, 1000).has_value());
    EXPECT_FALSE(storage_->take_code("ca", CodeKind::handoff).has_value());
    EXPECT_EQ(storage_->access_owner("acc-b1", 1), b.id);
    EXPECT_EQ(storage_->session_owner("sb", 1, 1000), b.id);
    EXPECT_EQ(storage_->user_by_id(a.id)->password_hash, "new-hash") << "the account itself stays";
}

TEST_P(StorageSuite, TheFirstUserIsTheAdministratorAndMembersKeepTheirOwnFlags) {
    // Created with false as its last argument and still the administrator: being first decides
    // that, not the argument.
    const User admin = user("a@x.nl");
    const auto temporary = storage_->create_member("t@x.nl", "t@x.nl", "tmp-hash", true);
    const auto invited = storage_->create_member("i@x.nl", "i@x.nl", "", false);
    ASSERT_TRUE(temporary && invited);
    EXPECT_FALSE(storage_->create_member("A@X.nl", "a@x.nl", "h", false).has_value()) << "a taken address";
    EXPECT_FALSE(storage_->create_user("z@x.nl", "z@x.nl", "h", true).has_value()) << "no second first user";
    using Row = std::tuple<std::string, std::string, bool, bool, bool>;  // e-mail, hash and the flags
    // The rows are compared as a list, so this also fixes the order of users(): the order in which
    // the accounts were created.
    std::vector<Row> rows;
    for (const User& u : storage_->users())
        rows.emplace_back(u.email, u.password_hash, u.is_admin, u.disabled, u.password_temporary);
    EXPECT_EQ(rows, (std::vector<Row>{
                        {"a@x.nl", "hash-a@x.nl", true, false, false},
                        {"t@x.nl", "tmp-hash", false, false, true},
                        {"i@x.nl", "", false, false, false},
                    }));
    EXPECT_EQ(storage_->user_by_email("t@x.nl")->password_temporary, true);
    // Storing a hash this way also clears the temporary mark, so the caller needs no second call
    // for it.
    storage_->set_password_hash(temporary->id, "own-hash");
    EXPECT_FALSE(storage_->user_by_id(temporary->id)->password_temporary) << "an own password";
    EXPECT_TRUE(storage_->user_by_id(admin.id)->is_admin);
}

// A token stored while the user was being disabled (the sign-in raced the administrator) is dead as well.
TEST_P(StorageSuite, DisablingEndsEveryCredentialAndRefusesEachLaterRotation) {
    const User a = user("a@x.nl");
    const User b = user("b@x.nl");
    storage_->store_pair(pair(a.id, "a1", "fa1", 1000));
    storage_->store_pair(pair(b.id, "b1", "fb1", 1000));
    storage_->store_session("sa", a.id, 1000, 1000);
    storage_->store_code("ca", CodeKind::invitation, OneTimeCode{a.id, "", 1000, ""});

    EXPECT_TRUE(storage_->set_disabled(a.id, true));
    EXPECT_TRUE(storage_->user_by_id(a.id)->disabled);
    EXPECT_FALSE(storage_->access_owner("acc-a1", 1).has_value());
    EXPECT_FALSE(storage_->session_owner("sa", 1, 1000).has_value());
    EXPECT_FALSE(storage_->take_code("ca", CodeKind::invitation).has_value());
    // store_pair does not refuse a disabled user, so the check has to sit in rotate, which answers
    // unknown here.
    storage_->store_pair(pair(a.id, "late", "flate", 1000));
    EXPECT_EQ(storage_->rotate("ref-late", 1, 0, pair(0, "late2", "", 2000)), Rotation::unknown);
    EXPECT_EQ(storage_->rotate("ref-b1", 1, 0, pair(0, "b2", "", 2000)), Rotation::rotated) << "b is not a";

    EXPECT_TRUE(storage_->set_disabled(a.id, false));
    EXPECT_FALSE(storage_->user_by_id(a.id)->disabled);
    // The refused attempt neither removed the token nor counted as its first use. With a grace
    // window of 0, a use already recorded at time 1 would make this one reused.
    EXPECT_EQ(storage_->rotate("ref-late", 1, 0, pair(0, "late3", "", 2000)), Rotation::rotated);
    // The result tells whether the user exists, not whether the flag changed.
    EXPECT_FALSE(storage_->set_disabled(b.id + 100, true)) << "an unknown user";
}

// Every instance stores its own setup code; any instance on the database knows each one until it runs out
// or the first account exists.
TEST_P(StorageSuite, SetupCodesAreSharedUntilTheFirstAccountExists) {
    const auto other_instance = open_storage(target_);
    storage_->store_setup_code("code-1", 100);
    other_instance->store_setup_code("code-2", 200);
    EXPECT_TRUE(other_instance->setup_code_known("code-1", 99));
    EXPECT_TRUE(storage_->setup_code_known("code-2", 99));
    EXPECT_FALSE(storage_->setup_code_known("code-1", 100)) << "run out";
    EXPECT_FALSE(storage_->setup_code_known("code-3", 1));
    // Of the two codes only the one with its limit at 100 lies before 150. It is then looked up at
    // time 1, when its limit alone could not refuse it.
    storage_->purge_expired(150);
    EXPECT_FALSE(storage_->setup_code_known("code-1", 1)) << "purged";
    EXPECT_TRUE(storage_->setup_code_known("code-2", 150));
    // Created through the other instance, so the codes must end in the database and not in one
    // instance's memory. code-2 would otherwise last until 200.
    ASSERT_TRUE(other_instance->create_user("a@x.nl", "a@x.nl", "h", true));
    EXPECT_FALSE(storage_->setup_code_known("code-2", 150)) << "the first account ends every code";
}

TEST_P(StorageSuite, ReopeningKeepsEverythingAndMigratesNothingTwice) {
    const User u = user("a@x.nl");
    storage_->save_word(u.id, "kaat", [](const std::optional<WordEntry>&) {
        return WordEntry{"Kaat", {"kat"}};
    });
    // Closed before opening again: a plain assignment would open the new storage while the old one
    // is still connected.
    storage_.reset();
    storage_ = open_storage(target_);
    EXPECT_EQ(storage_->user_count(), 1);
    EXPECT_EQ(storage_->words(u.id), (std::vector<WordEntry>{{"Kaat", {"kat"}}}));
}

TEST_P(StorageSuite, RecogniserSettingsAreSharedThroughTheDatabaseAndReplacedWhole) {
    EXPECT_EQ(storage_->recogniser_settings(), RecogniserSettings{}) << "nothing set on a new database";
    const RecogniserSettings first{"whisper", "https://asr.example.nl/v1", "large-v3", "c2VhbGVk"};
    storage_->store_recogniser_settings(first);
    const auto other_instance = open_storage(target_);
    EXPECT_EQ(other_instance->recogniser_settings(), first);
    // The empty fields are values to store, not a sign to keep what was there; the comparison
    // below covers the whole record.
    const RecogniserSettings cleared{"pocketsphinx", "", "", ""};
    other_instance->store_recogniser_settings(cleared);
    EXPECT_EQ(storage_->recogniser_settings(), cleared) << "an emptied key stays empty, not the old one";
}

// Instances that start together on a fresh database: each migrates or waits for the one that does (the
// advisory lock on PostgreSQL, the write lock on SQLite), and none meets half a schema.
// Several rounds, since two of them meet in the switch of a fresh SQLite file to its journal only now and
// then.
TEST_P(StorageSuite, InstancesThatStartTogetherMigrateOneAfterTheOther) {
    // The fixture's own connection has to go first, since each round starts by replacing the
    // database under it.
    storage_.reset();
    for (int round = 0; round < 8; ++round) {
        // Compares with the name given to the engine where the suite is instantiated, so the two
        // must stay the same. Removing the main file is enough for SQLite, which deletes its side
        // files when the last connection closes.
        if (GetParam().name == "PostgreSQL")
            target_ = test::empty_postgres_database();
        else
            std::filesystem::remove(target_);
        // One slot for each thread, all made before the first thread starts. Each thread writes
        // only its own string and the vector never grows, so no lock is needed.
        std::vector<std::string> failures(6);
        std::vector<std::thread> starts;
        for (auto& failure : failures)
            starts.emplace_back([&] {
                // An exception that leaves a thread's function ends the whole process, so it is
                // kept as text and reported by the main thread.
                try {
                    // The count makes each instance query the schema and not merely connect, so a
                    // half-made one would show. The storage is a temporary and closes at the end
                    // of this statement.
                    open_storage(target_)->user_count();
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            });
        // Every thread is joined before a slot is read; the joins also make the threads' writes
        // visible here.
        for (auto& t : starts) t.join();
        for (const auto& failure : failures) EXPECT_EQ(failure, "") << "round " << round;
    }
    storage_ = open_storage(target_);
    EXPECT_EQ(storage_->user_count(), 0);
}

// A database that a newer service migrated: its schema version set past this build's last step.
void set_schema_version(const std::string& target, std::int64_t version) {
    // There is no WHERE because the table holds a single row. The engine's own library is used
    // because open_storage refuses version 999, which would block setting the version back as
    // well.
    const std::string sql = "UPDATE schema_version SET version = " + std::to_string(version);
    // rfind with position 0 can match only at the start, so this asks whether the target begins
    // with the scheme; anything else is taken as a SQLite path.
    if (target.rfind("postgresql://", 0) == 0) {
        PGconn* c = PQconnectdb(target.c_str());
        PQclear(PQexec(c, sql.c_str()));
        PQfinish(c);
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open(target.c_str(), &db);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

TEST_P(StorageSuite, ADatabaseOfANewerSchemaIsRefusedAndLeftAsItIs) {
    const User u = user("a@x.nl");
    storage_.reset();
    set_schema_version(target_, 999);
    // Written out instead of EXPECT_THROW so that the message can be checked: it must name the
    // version found and say that a newer service made it.
    try {
        open_storage(target_);
        ADD_FAILURE() << "opened a database of schema version 999";
    } catch (const StorageError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("schemaversie 999"));
        EXPECT_THAT(e.what(), testing::HasSubstr("nieuwere mirla-service"));
    }
    // The version is the number of steps applied, so the size of the engine's list is the version
    // of a fully migrated database. With it put back, the database opens and still has its user.
    const std::size_t known =
        target_.rfind("postgresql://", 0) == 0 ? postgres_migrations().size() : sqlite_migrations().size();
    set_schema_version(target_, static_cast<std::int64_t>(known));
    EXPECT_EQ(open_storage(target_)->user_by_id(u.id)->email, "a@x.nl") << "the refusal changed nothing";
}

// The last argument ends each test's title with the engine's name. GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Engines, StorageSuite,
    ::testing::Values(
        Engine{"SQLite", [](const std::filesystem::path& f) { return (f / "data" / "m.sqlite3").string(); }},
        // Each test starts from an empty PostgreSQL database, migrated again.
        Engine{"PostgreSQL", [](const std::filesystem::path&) { return test::empty_postgres_database(); }}),
    [](const auto& info) { return info.param.name; });

// A service that ran before teams had one account: after the upgrade that account manages the team.
TEST(SqliteFile, TheAccountFromBeforeTeamsBecomesTheAdministrator) {
    test::TempHome home;
    const auto file = (home.path() / "old.sqlite3").string();
    const auto& steps = sqlite_migrations();
    // Found by its text and not by a fixed index, so steps added before it do not upset the test.
    const auto team_step = std::find_if(steps.begin(), steps.end(), [](std::string_view step) {
        return step.find("ADD COLUMN is_admin") != std::string_view::npos;
    });
    ASSERT_NE(team_step, steps.end());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string older = "CREATE TABLE schema_version (version INTEGER NOT NULL);";
    // Runs just the steps before the team step and records their count as the version. If that
    // step had index 5, steps 0 to 4 would run and version 5 be stored, so open_storage would go
    // on with step 5. The texts are joined as they are, so each step has to end its own last
    // statement.
    for (auto step = steps.begin(); step != team_step; ++step) older += std::string(*step);
    older += "INSERT INTO schema_version VALUES (" + std::to_string(team_step - steps.begin()) +
             "); INSERT INTO users (email, email_key, password_hash) VALUES ('a@x.nl', 'a@x.nl', 'h'), "
             "('b@x.nl', 'b@x.nl', 'h');";
    EXPECT_EQ(sqlite3_exec(db, older.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    // Opening is what migrates the file; the accounts were inserted before the is_admin column
    // existed.
    const auto users = open_storage(file)->users();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_TRUE(users[0].is_admin);
    // The second account is there to show that the upgrade promotes the first one and not every
    // old account.
    EXPECT_FALSE(users[1].is_admin);
}

TEST(SqliteFile, ARefusedFolderIsAStorageError) {
    // /proc takes no new folders even from root, so this also holds where the tests run as root,
    // which plain permission bits would not stop.
    EXPECT_THROW(open_storage("/proc/mirla-cannot-be-here/m.sqlite3"), StorageError);
}

// Returns the permission bits without the file type. A file that cannot be read gives 07777, which
// never equals 0600, so a missing side file fails the test instead of passing unnoticed.
mode_t permissions_of(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

// The password hashes and word lists stay the owner's, whatever the umask and whoever made the folder.
TEST(SqliteFile, TheDatabaseAndItsSideFilesAreTheOwnersOnly) {
    test::TempHome home;
    // With this mask a file made in the usual way gets 0644, so 0600 can come only from the
    // storage itself. The mask belongs to the whole process and is put back at the end.
    const mode_t old_mask = ::umask(022);
    struct Case {
        const char* what;
        std::filesystem::path file;
        bool left_open_before;
    };
    const std::vector<Case> cases = {
        {"a new file in an existing folder", home.path() / "m.sqlite3", false},
        {"a file an older service left readable", home.path() / "old.sqlite3", true},
    };
    for (const auto& c : cases) {
        // Leaves an empty file with mode 0644. SQLite accepts an empty file as a new database, so
        // opening works and the mode has to be tightened on a file that already exists.
        if (c.left_open_before) std::ofstream(c.file).flush();
        // Kept open through the checks, because SQLite removes the -wal and -shm files when the
        // last connection closes. The account stored next gives the journal something to hold.
        auto storage = open_storage(c.file.string());
        storage->create_user("a@x.nl", "a@x.nl", "hash", false);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const auto file = c.file.string() + suffix;
            EXPECT_EQ(permissions_of(file), 0600u) << c.what << ": " << file;
        }
    }
    ::umask(old_mask);
}

}  // namespace
}  // namespace mirla::service
