#include "service/storage/sqlite/sqlite_storage.h"

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>

#include "service/storage/newer_schema.h"
#include "service/storage/settings_rows.h"
#include "service/storage/sqlite/private_files.h"
#include "service/storage/sqlite/sqlite_migrations.h"
#include "service/storage/variants_text.h"

namespace mirla::service {
namespace {

using Value = std::variant<std::int64_t, std::string>;

// The v2 close does not fail on statements that are still open: the connection then lives on until
// the last of them is finalised.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinaliser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// The message comes from the connection's most recent error, so this has to be called before
// anything else uses the connection.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw StorageError("SQLite: " + what + ": " + sqlite3_errmsg(db));
}

// One prepared statement with its values, finalised when it goes out of scope. Nothing runs until
// step() is called, so a write without a step has no effect. Parameters count from 1 in SQLite,
// result columns from 0.
class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql, std::initializer_list<Value> params) : db_(db) {
        sqlite3_stmt* raw = nullptr;
        // The length is passed along because a string_view need not end in a null character. The
        // SQL text is needed only during this call, so callers may pass a temporary string.
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
            fail(db, "prepare");
        // Owned before the binds, so that a bind that throws still finalises the statement.
        stmt_.reset(raw);
        int i = 1;
        // Values bind by position: the first in the list fills the first question mark.
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the list's strings
        // are gone before a named Statement is stepped. An empty string binds as empty text, not
        // as NULL.
        for (const auto& p : params) {
            const int rc =
                std::holds_alternative<std::int64_t>(p)
                    ? sqlite3_bind_int64(raw, i, std::get<std::int64_t>(p))
                    : sqlite3_bind_text(raw, i, std::get<std::string>(p).data(),
                                        static_cast<int>(std::get<std::string>(p).size()), SQLITE_TRANSIENT);
            if (rc != SQLITE_OK) fail(db, "bind");
            ++i;
        }
    }
    // True while a row is there.
    bool step() {
        const int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // Busy, constraint and I/O errors all end up here, so false from step() means that the
        // statement ran to its end.
        fail(db_, "step");
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_.get(), col); }
    sqlite3_stmt* handle() const { return stmt_.get(); }
    // Copies the column, so the result outlives the next step and the statement itself. NULL reads
    // as an empty string. The pointer is fetched before the byte count, because fetching the text
    // may convert the value and change its length.
    std::string text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), col)))
                 : std::string();
    }

  private:
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, StmtFinaliser> stmt_;
};

// The public methods lock, the private helpers do not. The mutex is not recursive and SQLite does
// not nest BEGIN, so a lambda given to transaction() or read() must use the helpers and never call
// a public method: that would deadlock.
class SqliteStorage final : public Storage {
  public:
    explicit SqliteStorage(const std::filesystem::path& file) {
        // Comes before the open, which creates the file when it does not exist.
        keep_database_private(file);
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(
            file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        // Taken over before the result is checked: SQLite usually hands out a connection even when
        // opening fails, and it has to be closed then too.
        db_.reset(raw);
        if (rc != SQLITE_OK) {
            // Without a connection there is no error message to ask for, so the text names the
            // file instead.
            if (!raw) throw StorageError("SQLite: kan " + file.string() + " niet openen");
            fail(raw, "open " + file.string());
        }
        sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
        switch_to_wal();
        // In WAL mode this syncs at checkpoints rather than at each commit: a power cut may lose
        // the latest commits but does not corrupt the file.
        exec("PRAGMA synchronous=NORMAL");
        // SQLite keeps this setting per connection and ignores a change to it inside a
        // transaction, so it has to come before migrate() opens one.
        exec("PRAGMA foreign_keys=ON");
        migrate();
    }

    std::optional<User> create_user(const std::string& email, const std::string& email_key,
                                    const std::string& password_hash, bool only_if_none) override {
        return transaction([&]() -> std::optional<User> {
            // Counted under the write lock, so two instances that create the first account
            // together cannot both see zero and both make an administrator.
            const bool first = count_users() == 0;
            if (only_if_none && !first) return std::nullopt;
            auto user = insert_user(email, email_key, password_hash, first, false);
            // Runs only when the insert succeeded, and commits or rolls back together with it.
            if (user && first) Statement(db(), "DELETE FROM setup_codes", {}).step();
            return user;
        });
    }
    std::optional<User> create_member(const std::string& email, const std::string& email_key,
                                      const std::string& password_hash, bool password_temporary) override {
        return transaction(
            [&] { return insert_user(email, email_key, password_hash, false, password_temporary); });
    }
    std::optional<User> user_by_email(const std::string& email_key) override {
        return read([&] { return one_user(USER_SELECT + " WHERE email_key = ?", email_key); });
    }
    std::optional<User> user_by_id(std::int64_t id) override {
        return read([&] { return one_user(USER_SELECT + " WHERE id = ?", id); });
    }
    std::int64_t user_count() override {
        return read([&] { return count_users(); });
    }
    std::vector<User> users() override {
        return read([&] {
            std::vector<User> out;
            Statement s(db(), USER_SELECT + " ORDER BY id", {});
            while (s.step()) out.push_back(user_at(s));
            return out;
        });
    }
    bool set_disabled(std::int64_t user_id, bool disabled) override {
        return transaction([&] {
            // The braces turn the bool into an int64, one of the two types that Value can hold.
            Statement(db(), "UPDATE users SET disabled = ? WHERE id = ?", {std::int64_t{disabled}, user_id})
                .step();
            // Read before revoke_all, whose deletes would overwrite the connection's change count.
            // SQLite counts matched rows even when the value stays the same, so disabling a user
            // twice gives true both times.
            const bool known = sqlite3_changes(db()) == 1;
            if (known && disabled) revoke_all(user_id, {});
            return known;
        });
    }

    // Clears the temporary mark in the same update. An unknown id matches no row and passes
    // without an error.
    void set_password_hash(std::int64_t user_id, const std::string& password_hash) override {
        transaction([&] {
            Statement(db(), "UPDATE users SET password_hash = ?, password_temporary = 0 WHERE id = ?",
                      {password_hash, user_id})
                .step();
            return 0;
        });
    }
    void revoke_everything(std::int64_t user_id, const std::string& kept_session_hash) override {
        transaction([&] {
            revoke_all(user_id, kept_session_hash);
            return 0;
        });
    }

    void store_code(const std::string& code_hash, CodeKind kind, const OneTimeCode& code) override {
        transaction([&] {
            Statement(db(),
                      "INSERT INTO codes (code_hash, kind, user_id, redirect_uri, expires_at, "
                      "code_challenge, state) "
                      "VALUES (?,?,?,?,?,?,?)",
                      {code_hash, static_cast<std::int64_t>(kind), code.user_id, code.redirect_uri,
                       code.expires_at, code.code_challenge, code.state})
                .step();
            return 0;
        });
    }
    // Finding and deleting are one statement, so of two callers with the same code only one gets
    // it. The kind must match as well; a code presented as another kind stays stored. Expiry is
    // not checked here: an expired code is removed and returned too, with its expires_at for the
    // caller to judge.
    std::optional<OneTimeCode> take_code(const std::string& code_hash, CodeKind kind) override {
        return transaction([&]() -> std::optional<OneTimeCode> {
            Statement s(db(),
                        "DELETE FROM codes WHERE code_hash = ? AND kind = ? RETURNING user_id, redirect_uri, "
                        "expires_at, code_challenge, state",
                        {code_hash, static_cast<std::int64_t>(kind)});
            if (!s.step()) return std::nullopt;
            OneTimeCode c{s.integer(0), s.text(1), s.integer(2), s.text(3), s.text(4)};
            // Steps on to the end so that the delete finishes before the commit; an error at this
            // point throws and rolls it back.
            while (s.step()) {
            }
            return c;
        });
    }

    // A code that expires at 1000 is open at 999 and no longer at 1000, the same limit that
    // purge_expired uses.
    bool code_open(const std::string& code_hash, CodeKind kind, UnixSeconds now) override {
        return read([&] {
            return Statement(db(), "SELECT 1 FROM codes WHERE code_hash = ? AND kind = ? AND expires_at > ?",
                             {code_hash, static_cast<std::int64_t>(kind), now})
                .step();
        });
    }

    void store_pair(const IssuedPair& pair) override {
        transaction([&] {
            insert_pair(pair);
            return 0;
        });
    }
    std::optional<std::int64_t> access_owner(const std::string& access_hash, UnixSeconds now) override {
        return read([&]() -> std::optional<std::int64_t> {
            Statement s(db(), "SELECT user_id FROM access_tokens WHERE token_hash = ? AND expires_at > ?",
                        {access_hash, now});
            if (!s.step()) return std::nullopt;
            return s.integer(0);
        });
    }
    // Checks in a fixed order: unknown, reused, expired, then rotated. Reuse comes before expiry,
    // so a used token that is replayed after its grace still revokes the family even when it has
    // expired itself.
    Rotation rotate(const std::string& refresh_hash, UnixSeconds now, UnixSeconds grace,
                    IssuedPair next) override {
        return transaction([&] {
            // A disabled user's token is unknown, also one issued while the user was being disabled.
            Statement s(db(),
                        "SELECT user_id, family, expires_at, used, used_at FROM refresh_tokens WHERE "
                        "token_hash = ? AND user_id NOT IN (SELECT id FROM users WHERE disabled <> 0)",
                        {refresh_hash});
            if (!s.step()) return Rotation::unknown;
            const std::int64_t user = s.integer(0);
            const std::string family = s.text(1);
            const UnixSeconds expires = s.integer(2);
            const bool used = s.integer(3) != 0;
            // With used_at 1000 and a grace of 30, a second use at 1029 still rotates, while one
            // at 1030 deletes the family. The deletion has to commit, so reuse is reported as a
            // return value: an exception would roll it back.
            if (used && now >= s.integer(4) + grace) {
                delete_family(family);
                return Rotation::reused;
            }
            if (expires <= now) return Rotation::expired;
            // Only the first use writes used_at. Repeats within the grace leave it alone, so they
            // cannot stretch the window.
            if (!used)
                Statement(db(), "UPDATE refresh_tokens SET used = 1, used_at = ? WHERE token_hash = ?",
                          {now, refresh_hash})
                    .step();
            // Owner and family come from the stored token and replace whatever the caller put in
            // next, which keeps the new pair in the old one's family.
            next.user_id = user;
            next.family = family;
            insert_pair(next);
            return Rotation::rotated;
        });
    }
    void revoke_family(const std::string& refresh_hash) override {
        transaction([&] {
            Statement s(db(), "SELECT family FROM refresh_tokens WHERE token_hash = ?", {refresh_hash});
            // text() hands over a copy, so the family name stays valid while its rows are deleted.
            // An unknown hash changes nothing.
            if (s.step()) delete_family(s.text(0));
            return 0;
        });
    }

    void store_session(const std::string& session_hash, std::int64_t user_id, UnixSeconds expires_at,
                       UnixSeconds idle_until) override {
        transaction([&] {
            Statement(db(),
                      "INSERT INTO sessions (session_hash, user_id, expires_at, idle_until) VALUES (?,?,?,?)",
                      {session_hash, user_id, expires_at, idle_until})
                .step();
            return 0;
        });
    }
    // Checking and extending are one UPDATE: the WHERE clause compares the old idle_until with
    // now, and SET then stores the new one. A session that has run out matches no row and so
    // cannot be revived. expires_at is left alone, so use never extends a session past it.
    std::optional<std::int64_t> session_owner(const std::string& session_hash, UnixSeconds now,
                                              UnixSeconds idle_until) override {
        return transaction([&]() -> std::optional<std::int64_t> {
            Statement s(db(),
                        "UPDATE sessions SET idle_until = ? "
                        "WHERE session_hash = ? AND expires_at > ? AND idle_until > ? RETURNING user_id",
                        {idle_until, session_hash, now, now});
            if (!s.step()) return std::nullopt;
            const std::int64_t owner = s.integer(0);
            while (s.step()) {
            }
            return owner;
        });
    }
    void end_session(const std::string& session_hash) override {
        transaction([&] {
            Statement(db(), "DELETE FROM sessions WHERE session_hash = ?", {session_hash}).step();
            return 0;
        });
    }

    // A compare-and-swap on the row. If two attempts both saw a count of 2, the first stores 3;
    // the second then finds no row with 2, changes nothing and gets false. Zero attempts seen
    // means no row is expected, so that case inserts, and a row that appeared meanwhile makes the
    // insert do nothing.
    bool replace_failures(const std::string& key, const FailedAttempts& seen,
                          const FailedAttempts& next) override {
        return transaction([&] {
            if (seen.count == 0)
                Statement(db(),
                          "INSERT INTO failed_attempts (attempt_key, count, last_at) VALUES (?, ?, ?) "
                          "ON CONFLICT (attempt_key) DO NOTHING",
                          {key, std::int64_t{next.count}, next.last_at})
                    .step();
            else
                Statement(
                    db(),
                    "UPDATE failed_attempts SET count = ?, last_at = ? "
                    "WHERE attempt_key = ? AND count = ? AND last_at = ?",
                    {std::int64_t{next.count}, next.last_at, key, std::int64_t{seen.count}, seen.last_at})
                    .step();
            // One changed row means that this caller won; a skipped insert or an unmatched update
            // counts as zero.
            return sqlite3_changes(db()) == 1;
        });
    }
    FailedAttempts failures(const std::string& key) override {
        return read([&] {
            Statement s(db(), "SELECT count, last_at FROM failed_attempts WHERE attempt_key = ?", {key});
            if (!s.step()) return FailedAttempts{};
            return FailedAttempts{static_cast<int>(s.integer(0)), s.integer(1)};
        });
    }
    void clear_failures(const std::string& key) override {
        transaction([&] {
            Statement(db(), "DELETE FROM failed_attempts WHERE attempt_key = ?", {key}).step();
            return 0;
        });
    }

    std::vector<WordEntry> words(std::int64_t user_id) override {
        return read([&] {
            std::vector<WordEntry> out;
            // Updates keep a row's rowid, so an edited or renamed word keeps its place in the
            // list.
            Statement s(db(), "SELECT canonical, variants FROM words WHERE user_id = ? ORDER BY rowid",
                        {user_id});
            while (s.step()) out.push_back(WordEntry{s.text(0), variants_from_json(s.text(1))});
            return out;
        });
    }
    // The write lock is held from the read to the write, so two instances that merge into the same
    // word cannot lose each other's variants.
    WordSave save_word(std::int64_t user_id, const std::string& canonical_key,
                       const WordMerge& merge) override {
        return transaction([&] {
            std::optional<WordEntry> stored;
            {
                Statement s(db(),
                            "SELECT canonical, variants FROM words WHERE user_id = ? AND canonical_key = ?",
                            {user_id, canonical_key});
                if (s.step()) stored = WordEntry{s.text(0), variants_from_json(s.text(1))};
            }
            // The callback runs with the mutex and the write lock held, so it must be quick and
            // must not call this storage. If it throws, nothing is stored.
            const WordEntry merged = merge(stored);
            if (stored)
                Statement(
                    db(),
                    "UPDATE words SET canonical = ?, variants = ? WHERE user_id = ? AND canonical_key = ?",
                    {merged.canonical, variants_to_json(merged.variants), user_id, canonical_key})
                    .step();
            else
                Statement(db(),
                          "INSERT INTO words (user_id, canonical_key, canonical, variants) VALUES (?,?,?,?)",
                          {user_id, canonical_key, merged.canonical, variants_to_json(merged.variants)})
                    .step();
            return stored ? WordSave::updated : WordSave::created;
        });
    }

    WordEdit replace_word(std::int64_t user_id, const std::string& canonical_key, const std::string& new_key,
                          const WordEntry& entry) override {
        return transaction([&] {
            if (Statement s(db(), "SELECT 1 FROM words WHERE user_id = ? AND canonical_key = ?",
                            {user_id, canonical_key});
                !s.step())
                return WordEdit::missing;
            // Skipped when the key stays the same, as the entry would then find itself and be
            // reported as taken. Both checks share the update's transaction, so no other writer
            // can claim new_key in between.
            if (new_key != canonical_key) {
                if (Statement s(db(), "SELECT 1 FROM words WHERE user_id = ? AND canonical_key = ?",
                                {user_id, new_key});
                    s.step())
                    return WordEdit::taken;
            }
            Statement(db(),
                      "UPDATE words SET canonical_key = ?, canonical = ?, variants = ? "
                      "WHERE user_id = ? AND canonical_key = ?",
                      {new_key, entry.canonical, variants_to_json(entry.variants), user_id, canonical_key})
                .step();
            return WordEdit::replaced;
        });
    }
    bool delete_word(std::int64_t user_id, const std::string& canonical_key) override {
        return transaction([&] {
            Statement(db(), "DELETE FROM words WHERE user_id = ? AND canonical_key = ?",
                      {user_id, canonical_key})
                .step();
            return sqlite3_changes(db()) > 0;
        });
    }

    void add_question(std::int64_t user_id, const std::string& misheard, const std::string& canonical,
                      UnixSeconds now) override {
        transaction([&] {
            Statement(db(),
                      "INSERT INTO vocab_questions (user_id, misheard, canonical, asked_at) VALUES (?,?,?,?)",
                      {user_id, misheard, canonical, now})
                .step();
            return 0;
        });
    }
    std::vector<VocabQuestion> questions(std::int64_t user_id) override {
        return read([&] {
            std::vector<VocabQuestion> out;
            Statement s(
                db(),
                "SELECT id, misheard, canonical, asked_at FROM vocab_questions WHERE user_id = ? ORDER BY id",
                {user_id});
            while (s.step()) out.push_back(VocabQuestion{s.integer(0), s.text(1), s.text(2), s.integer(3)});
            return out;
        });
    }

    // The user is part of the condition, so an id that belongs to someone else gives none and
    // leaves that question stored.
    std::optional<VocabQuestion> take_question(std::int64_t user_id, std::int64_t id) override {
        return transaction([&]() -> std::optional<VocabQuestion> {
            Statement s(db(),
                        "DELETE FROM vocab_questions WHERE user_id = ? AND id = ? "
                        "RETURNING id, misheard, canonical, asked_at",
                        {user_id, id});
            if (!s.step()) return std::nullopt;
            VocabQuestion q{s.integer(0), s.text(1), s.text(2), s.integer(3)};
            while (s.step()) {
            }
            return q;
        });
    }

    void store_setup_code(const std::string& code_hash, UnixSeconds expires_at) override {
        transaction([&] {
            Statement(db(), "INSERT INTO setup_codes (code_hash, expires_at) VALUES (?, ?)",
                      {code_hash, expires_at})
                .step();
            return 0;
        });
    }
    bool setup_code_known(const std::string& code_hash, UnixSeconds now) override {
        return read([&] {
            return Statement(db(), "SELECT 1 FROM setup_codes WHERE code_hash = ? AND expires_at > ?",
                             {code_hash, now})
                .step();
        });
    }

    RecogniserSettings recogniser_settings() override {
        return read([&] {
            SettingRows rows;
            Statement s(db(), "SELECT name, value FROM service_settings", {});
            while (s.step()) rows.emplace_back(s.text(0), s.text(1));
            return recogniser_settings_from(rows);
        });
    }
    void store_recogniser_settings(const RecogniserSettings& settings) override {
        // All rows are written in one transaction and read back by a single SELECT, so a reader
        // sees either the old settings or the new ones, not a mixture.
        transaction([&] {
            for (const auto& [name, value] : recogniser_rows(settings))
                Statement(db(),
                          "INSERT INTO service_settings (name, value) VALUES (?, ?) "
                          "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                          {name, value})
                    .step();
            return 0;
        });
    }

    // The limits mirror the lookups: those accept rows with expires_at > now, and this removes the
    // ones with expires_at <= now, so no row that still counts is lost.
    void purge_expired(UnixSeconds now) override {
        transaction([&] {
            Statement(db(), "DELETE FROM codes WHERE expires_at <= ?", {now}).step();
            Statement(db(), "DELETE FROM setup_codes WHERE expires_at <= ?", {now}).step();
            Statement(db(), "DELETE FROM access_tokens WHERE expires_at <= ?", {now}).step();
            Statement(db(), "DELETE FROM refresh_tokens WHERE expires_at <= ?", {now}).step();
            Statement(db(), "DELETE FROM sessions WHERE expires_at <= ? OR idle_until <= ?", {now, now})
                .step();
            // An attempt count older than a day no longer slows anyone down.
            Statement(db(), "DELETE FROM failed_attempts WHERE last_at <= ?", {now - 86400}).step();
            return 0;
        });
    }

  private:
    sqlite3* db() const { return db_.get(); }

    static constexpr int BUSY_TIMEOUT_MS = 5000;

    // The switch reads the file's header and then writes it; a connection that meets another's write lock
    // while it holds its read lock is told "database is locked" at once, without the busy timeout (which
    // could deadlock there). Instances that open a fresh database together each make the switch, so it is
    // tried again for as long as the busy timeout would have waited.
    void switch_to_wal() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
        for (;;) {
            const int rc = sqlite3_exec(db(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) return;
            // The low byte is the primary result code, so the extended forms of busy are retried
            // too: SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY. Other errors
            // throw at once.
            if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until)
                throw StorageError(std::string("SQLite: ") + sqlite3_errmsg(db()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
            // Copied first, because SQLite allocated the message and it has to be freed before the
            // throw.
            const std::string message = err ? err : "?";
            sqlite3_free(err);
            throw StorageError(std::string("SQLite: ") + message);
        }
    }

    // One writer at a time across processes: BEGIN IMMEDIATE takes the write lock up front, so a
    // read-then-write never meets a busy error halfway.
    template <class F>
    std::invoke_result_t<F&> transaction(F&& body) {
        std::lock_guard lock(mutex_);
        exec("BEGIN IMMEDIATE");
        try {
            // The body's statements are finalised when it returns, before the commit. Its result
            // is held in a variable, so a body must return something; those with nothing to report
            // return 0.
            auto result = body();
            exec("COMMIT");
            return result;
        } catch (...) {
            // Also reached when COMMIT itself fails. Its own result is ignored so that the first
            // error is the one the caller sees.
            sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    // Needs the lock although it only reads: on the shared connection it would otherwise run
    // inside another thread's open transaction and see uncommitted rows. There is no BEGIN, so a
    // body should keep to one SELECT, which sees one consistent state by itself.
    template <class F>
    std::invoke_result_t<F&> read(F&& body) {
        std::lock_guard lock(mutex_);
        return body();
    }

    std::int64_t count_users() {
        Statement s(db(), "SELECT count(*) FROM users", {});
        s.step();
        return s.integer(0);
    }
    // user_at reads these columns by position, so the two have to change together.
    static inline const std::string USER_SELECT =
        "SELECT id, email, password_hash, is_admin, disabled, password_temporary FROM users";
    static User user_at(const Statement& s) {
        return User{s.integer(0),      s.text(1),         s.text(2),
                    s.integer(3) != 0, s.integer(4) != 0, s.integer(5) != 0};
    }
    std::optional<User> one_user(const std::string& sql, Value key) {
        Statement s(db(), sql, {std::move(key)});
        if (!s.step()) return std::nullopt;
        return user_at(s);
    }
    std::optional<User> insert_user(const std::string& email, const std::string& email_key,
                                    const std::string& password_hash, bool is_admin,
                                    bool password_temporary) {
        // Looks first so that a taken address gives none instead of a constraint error. This needs
        // the caller's transaction, without which another instance could insert the address
        // between the check and the insert.
        if (Statement s(db(), "SELECT 1 FROM users WHERE email_key = ?", {email_key}); s.step())
            return std::nullopt;
        Statement(db(),
                  "INSERT INTO users (email, email_key, password_hash, is_admin, password_temporary) "
                  "VALUES (?, ?, ?, ?, ?)",
                  {email, email_key, password_hash, std::int64_t{is_admin}, std::int64_t{password_temporary}})
            .step();
        return User{
            sqlite3_last_insert_rowid(db()), email, password_hash, is_admin, false, password_temporary};
    }
    void revoke_all(std::int64_t user_id, const std::string& kept_session_hash) {
        // A table name cannot be bound as a parameter; these come from the fixed list here, never
        // from input.
        for (const char* table : {"access_tokens", "refresh_tokens", "codes"})
            Statement(db(), std::string("DELETE FROM ") + table + " WHERE user_id = ?", {user_id}).step();
        Statement(db(), "DELETE FROM sessions WHERE user_id = ? AND session_hash <> ?",
                  {user_id, kept_session_hash})
            .step();
    }
    void delete_family(const std::string& family) {
        Statement(db(), "DELETE FROM access_tokens WHERE family = ?", {family}).step();
        Statement(db(), "DELETE FROM refresh_tokens WHERE family = ?", {family}).step();
    }
    // Both rows carry the same family, which is how delete_family later finds the access token
    // along with the refresh token. Callers run this in a transaction, so neither half is stored
    // alone.
    void insert_pair(const IssuedPair& p) {
        Statement(db(),
                  "INSERT INTO access_tokens (token_hash, user_id, family, expires_at) VALUES (?,?,?,?)",
                  {p.access_hash, p.user_id, p.family, p.access_expires_at})
            .step();
        Statement(db(),
                  "INSERT INTO refresh_tokens (token_hash, user_id, family, expires_at) VALUES (?,?,?,?)",
                  {p.refresh_hash, p.user_id, p.family, p.refresh_expires_at})
            .step();
    }

    // Runs in one transaction, schema changes included, so a failing step leaves the old schema
    // and its version number. Instances that start together queue for the write lock; the later
    // one finds the version up to date and runs no step.
    void migrate() {
        transaction([&] {
            exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            std::int64_t version = 0;
            {
                // A new database has no row yet; it gets one with version 0, so that the UPDATE at
                // the end has something to change.
                Statement s(db(), "SELECT version FROM schema_version", {});
                if (s.step())
                    version = s.integer(0);
                else
                    Statement(db(), "INSERT INTO schema_version (version) VALUES (0)", {}).step();
            }
            const auto& steps = sqlite_migrations();
            // The file was migrated by a program that knows more steps than this one. Throwing
            // here rolls back and leaves it as it was.
            if (version > static_cast<std::int64_t>(steps.size()))
                throw StorageError(newer_schema_refusal("SQLite", version, steps.size()));
            // At version 2 with five steps, entries 2, 3 and 4 run and 5 is stored. Entries must
            // therefore keep their positions, and new ones go at the end. The copy into a string
            // adds the null terminator that exec needs.
            for (auto v = static_cast<std::size_t>(version); v < steps.size(); ++v)
                exec(std::string(steps[v]).c_str());
            Statement(db(), "UPDATE schema_version SET version = ?",
                      {static_cast<std::int64_t>(steps.size())})
                .step();
            return 0;
        });
    }

    std::unique_ptr<sqlite3, DbCloser> db_;
    // Guards more than the statements: the change count, the last insert id, the error message and
    // the open transaction all belong to the one connection.
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Storage> open_sqlite_storage(const std::filesystem::path& file) {
    return std::make_unique<SqliteStorage>(file);
}

}  // namespace mirla::service
