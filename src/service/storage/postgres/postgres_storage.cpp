/*
 * Keeps users, tokens, codes, sessions, failed attempts, word lists and settings in PostgreSQL
 * over one libpq connection. Opening connects and applies the migrations not yet run. Each public
 * method then takes the mutex, directly or through transaction or one_user, and sends its SQL
 * through run, which turns a failure into a StorageError. Helpers such as insert_user and
 * delete_family take no lock and expect the caller to hold it. The mutex orders the threads of one
 * instance; between instances, single statements, row locks, a table lock and advisory locks do
 * that work.
 */
#include "service/storage/postgres/postgres_storage.h"

#include <libpq-fe.h>

#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "service/storage/newer_schema.h"
#include "service/storage/postgres/postgres_migrations.h"
#include "service/storage/settings_rows.h"
#include "service/storage/variants_text.h"

namespace mirla::service {
namespace {

struct ConnCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// Every parameter travels as text; PostgreSQL casts it to the column's type.
class Param {
  public:
    // The constructors are implicit so that one braced list can mix strings and integers.
    Param(std::string s) : text_(std::move(s)) {}
    Param(const char* s) : text_(s) {}
    Param(std::int64_t v) : text_(std::to_string(v)) {}
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// Owns one query result and frees it at the end of its scope; text copies a value out, so the
// strings outlive the result.
class Rows {
  public:
    explicit Rows(Result r) : r_(std::move(r)) {}
    int count() const { return PQntuples(r_.get()); }
    // libpq gives an empty string for SQL NULL, so a NULL column reads as empty text, and integer
    // would throw on it.
    std::string text(int row, int col) const { return PQgetvalue(r_.get(), row, col); }
    std::int64_t integer(int row, int col) const { return std::stoll(text(row, col)); }
    // PQcmdTuples gives the count as text, "3" after an UPDATE of three rows, and an empty string
    // for a command without a count, which becomes 0 here.
    int affected() const {
        const char* n = PQcmdTuples(r_.get());
        return n && *n ? std::stoi(n) : 0;
    }

  private:
    Result r_;
};

class PostgresStorage final : public Storage {
  public:
    explicit PostgresStorage(const std::string& url) {
        // libpq hands back an object even when connecting fails, and that one needs PQfinish too;
        // conn_ owns it before the status is tested, so the throw below still frees it.
        conn_.reset(PQconnectdb(url.c_str()));
        if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK)
            throw StorageError(std::string("PostgreSQL: geen verbinding: ") +
                               (conn_ ? PQerrorMessage(conn_.get()) : "?"));
        // Notices such as "already exists, skipping" are no news to the service's log.
        PQsetNoticeProcessor(
            conn_.get(), [](void*, const char*) {}, nullptr);
        // Creating the version table, the migration steps and the new version number commit
        // together: a step that fails leaves the database at the version it had. The advisory lock
        // belongs to the transaction, so commit or rollback releases it.
        transaction([&] {
            // Instances that start together migrate one after the other.
            run("SELECT pg_advisory_xact_lock(87500001)", {});
            run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {});
            // Read only after the lock is held, so an instance that had to wait sees the version
            // the other one has just written and skips those steps.
            Rows v = run("SELECT version FROM schema_version", {});
            std::int64_t version = 0;
            if (v.count() > 0)
                version = v.integer(0, 0);
            else
                run("INSERT INTO schema_version (version) VALUES (0)", {});
            const auto& steps = postgres_migrations();
            if (version > static_cast<std::int64_t>(steps.size()))
                throw StorageError(newer_schema_refusal("PostgreSQL", version, steps.size()));
            // The version is the number of steps already applied, and so the index of the next
            // one. With four steps and version 2, steps[2] and steps[3] run and 4 is stored; at
            // version 4 none run. Steps may therefore only be added at the end.
            for (auto i = static_cast<std::size_t>(version); i < steps.size(); ++i) exec_script(steps[i]);
            run("UPDATE schema_version SET version = $1", {static_cast<std::int64_t>(steps.size())});
            return 0;
        });
    }

    std::optional<User> create_user(const std::string& email, const std::string& email_key,
                                    const std::string& password_hash, bool only_if_none) override {
        // The table lock conflicts with itself and with inserts by other instances, while plain
        // reads go on; it holds until the transaction ends, so the emptiness test stays true until
        // the insert. The first account becomes the administrator and ends the use of setup codes.
        // An empty result means that the email key is taken, or that only_if_none was asked and a
        // user exists.
        return transaction([&]() -> std::optional<User> {
            // The first account is created once, also when two instances receive the form at once.
            run("LOCK TABLE users IN SHARE ROW EXCLUSIVE MODE", {});
            const bool first = run("SELECT 1 FROM users LIMIT 1", {}).count() == 0;
            if (only_if_none && !first) return std::nullopt;
            auto user = insert_user(email, email_key, password_hash, first, false);
            if (user && first) run("DELETE FROM setup_codes", {});
            return user;
        });
    }
    std::optional<User> create_member(const std::string& email, const std::string& email_key,
                                      const std::string& password_hash, bool password_temporary) override {
        // No table lock is needed here: a member is never made administrator, and the conflict
        // clause in insert_user settles two equal email keys.
        std::lock_guard lock(mutex_);
        return insert_user(email, email_key, password_hash, false, password_temporary);
    }
    std::optional<User> user_by_email(const std::string& email_key) override {
        return one_user(USER_SELECT + " WHERE email_key = $1", email_key);
    }
    std::optional<User> user_by_id(std::int64_t id) override {
        return one_user(USER_SELECT + " WHERE id = $1", id);
    }
    std::int64_t user_count() override {
        std::lock_guard lock(mutex_);
        return run("SELECT count(*) FROM users", {}).integer(0, 0);
    }
    std::vector<User> users() override {
        std::lock_guard lock(mutex_);
        Rows r = run(USER_SELECT + " ORDER BY id", {});
        std::vector<User> out;
        for (int i = 0; i < r.count(); ++i) out.push_back(user_at(r, i));
        return out;
    }
    bool set_disabled(std::int64_t user_id, bool disabled) override {
        // Disabling and revoking commit as one, so no other instance sees a disabled user whose
        // old tokens still stand. PostgreSQL counts the rows matched, not the rows changed, so a
        // user already in the wanted state still gives true, and false means an unknown id.
        return transaction([&] {
            const bool known =
                run("UPDATE users SET disabled = $1 WHERE id = $2", {disabled ? "true" : "false", user_id})
                    .affected() == 1;
            if (known && disabled) revoke_all(user_id, {});
            return known;
        });
    }

    // Tokens and sessions stay as they are; revoke_everything is the separate call that drops
    // them.
    void set_password_hash(std::int64_t user_id, const std::string& password_hash) override {
        std::lock_guard lock(mutex_);
        run("UPDATE users SET password_hash = $1, password_temporary = FALSE WHERE id = $2",
            {password_hash, user_id});
    }
    void revoke_everything(std::int64_t user_id, const std::string& kept_session_hash) override {
        transaction([&] {
            revoke_all(user_id, kept_session_hash);
            return 0;
        });
    }

    void store_code(const std::string& code_hash, CodeKind kind, const OneTimeCode& code) override {
        std::lock_guard lock(mutex_);
        // The kind is stored as the enum's number, so renumbering CodeKind would change the
        // meaning of codes already stored.
        run("INSERT INTO codes (code_hash, kind, user_id, redirect_uri, expires_at, code_challenge, state) "
            "VALUES ($1,$2,$3,$4,$5,$6,$7)",
            {code_hash, static_cast<std::int64_t>(kind), code.user_id, code.redirect_uri, code.expires_at,
             code.code_challenge, code.state});
    }
    // Reading and deleting are one statement, so of two instances that offer the same code only
    // one gets the row. Expiry is not tested here: an expired code is also removed and returned,
    // and its expires_at is for the caller to judge.
    std::optional<OneTimeCode> take_code(const std::string& code_hash, CodeKind kind) override {
        std::lock_guard lock(mutex_);
        Rows r =
            run("DELETE FROM codes WHERE code_hash = $1 AND kind = $2 RETURNING user_id, redirect_uri, "
                "expires_at, code_challenge, state",
                {code_hash, static_cast<std::int64_t>(kind)});
        if (r.count() == 0) return std::nullopt;
        // The column numbers follow the RETURNING list, and the values fill OneTimeCode by
        // position; all three orders must change together.
        return OneTimeCode{r.integer(0, 0), r.text(0, 1), r.integer(0, 2), r.text(0, 3), r.text(0, 4)};
    }

    // Looks at a code without using it up. The bound is strict: a code that expires at 1000 is
    // open at 999 and no longer at 1000.
    bool code_open(const std::string& code_hash, CodeKind kind, UnixSeconds now) override {
        std::lock_guard lock(mutex_);
        return run("SELECT 1 FROM codes WHERE code_hash = $1 AND kind = $2 AND expires_at > $3",
                   {code_hash, static_cast<std::int64_t>(kind), now})
                   .count() > 0;
    }

    void store_pair(const IssuedPair& pair) override {
        // One transaction, so an access token is never stored without its refresh token.
        transaction([&] {
            insert_pair(pair);
            return 0;
        });
    }
    std::optional<std::int64_t> access_owner(const std::string& access_hash, UnixSeconds now) override {
        std::lock_guard lock(mutex_);
        Rows r = run("SELECT user_id FROM access_tokens WHERE token_hash = $1 AND expires_at > $2",
                     {access_hash, now});
        if (r.count() == 0) return std::nullopt;
        return r.integer(0, 0);
    }
    // Exchanges a refresh token for a new pair in the same family. A token may be used again
    // within the grace time after its first use, which lets a client retry; later use counts as
    // reuse and deletes the whole family. With used_at 1000 and grace 30, a call at 1029 still
    // rotates and one at 1030 gives reused.
    Rotation rotate(const std::string& refresh_hash, UnixSeconds now, UnixSeconds grace,
                    IssuedPair next) override {
        return transaction([&] {
            // A disabled user's token is unknown, also one issued while the user was being disabled.
            Rows r = run(
                "SELECT user_id, family, expires_at, used, used_at FROM refresh_tokens WHERE token_hash = $1 "
                "AND user_id NOT IN (SELECT id FROM users WHERE disabled) FOR UPDATE",
                {refresh_hash});
            if (r.count() == 0) return Rotation::unknown;
            const std::string family = r.text(0, 1);
            const bool used = r.text(0, 3) == "t";
            // Tested before expiry, so a late replay of a used token that has also expired still
            // takes its family down.
            if (used && now >= r.integer(0, 4) + grace) {
                delete_family(family);
                // This must be a return and not a throw: transaction commits on a return, whereas
                // an exception would roll the deletion back.
                return Rotation::reused;
            }
            if (r.integer(0, 2) <= now) return Rotation::expired;
            // used_at keeps the time of the first use; writing it again on a retry would stretch
            // the grace time with every call.
            if (!used)
                run("UPDATE refresh_tokens SET used = TRUE, used_at = $1 WHERE token_hash = $2",
                    {now, refresh_hash});
            // Owner and family come from the stored row and replace whatever the caller had put in
            // next.
            next.user_id = r.integer(0, 0);
            next.family = family;
            insert_pair(next);
            return Rotation::rotated;
        });
    }
    void revoke_family(const std::string& refresh_hash) override {
        // The row of a used token stays until it expires, so an older token of the family works
        // here as well. An unknown hash changes nothing.
        transaction([&] {
            Rows r = run("SELECT family FROM refresh_tokens WHERE token_hash = $1", {refresh_hash});
            if (r.count() > 0) delete_family(r.text(0, 0));
            return 0;
        });
    }

    void store_session(const std::string& session_hash, std::int64_t user_id, UnixSeconds expires_at,
                       UnixSeconds idle_until) override {
        std::lock_guard lock(mutex_);
        run("INSERT INTO sessions (session_hash, user_id, expires_at, idle_until) VALUES ($1,$2,$3,$4)",
            {session_hash, user_id, expires_at, idle_until});
    }
    // One UPDATE both tests the session and moves its idle limit to the given value, so a session
    // cannot end between the two. expires_at is not moved: however busy a session is, it ends
    // there.
    std::optional<std::int64_t> session_owner(const std::string& session_hash, UnixSeconds now,
                                              UnixSeconds idle_until) override {
        std::lock_guard lock(mutex_);
        Rows r =
            run("UPDATE sessions SET idle_until = $3 "
                "WHERE session_hash = $1 AND expires_at > $2 AND idle_until > $2 RETURNING user_id",
                {session_hash, now, idle_until});
        if (r.count() == 0) return std::nullopt;
        return r.integer(0, 0);
    }
    void end_session(const std::string& session_hash) override {
        std::lock_guard lock(mutex_);
        run("DELETE FROM sessions WHERE session_hash = $1", {session_hash});
    }

    // Writes next only if the stored state is still the one the caller saw. If two instances both
    // saw count 2 and want to store 3, the first update matches; the second finds 3 where it
    // expects 2, changes no row and returns false. The caller must then read the failures again
    // and decide anew, or an attempt would go uncounted.
    bool replace_failures(const std::string& key, const FailedAttempts& seen,
                          const FailedAttempts& next) override {
        std::lock_guard lock(mutex_);
        // One statement each: PostgreSQL re-checks the condition of an update that waited for another.
        const Rows r =
            seen.count == 0
                ? run("INSERT INTO failed_attempts (attempt_key, count, last_at) VALUES ($1, $2, $3) "
                      "ON CONFLICT (attempt_key) DO NOTHING",
                      {key, std::int64_t{next.count}, next.last_at})
                : run("UPDATE failed_attempts SET count = $2, last_at = $3 "
                      "WHERE attempt_key = $1 AND count = $4 AND last_at = $5",
                      {key, std::int64_t{next.count}, next.last_at, std::int64_t{seen.count}, seen.last_at});
        return r.affected() == 1;
    }
    FailedAttempts failures(const std::string& key) override {
        std::lock_guard lock(mutex_);
        Rows r = run("SELECT count, last_at FROM failed_attempts WHERE attempt_key = $1", {key});
        if (r.count() == 0) return FailedAttempts{};
        return FailedAttempts{static_cast<int>(r.integer(0, 0)), r.integer(0, 1)};
    }
    void clear_failures(const std::string& key) override {
        std::lock_guard lock(mutex_);
        run("DELETE FROM failed_attempts WHERE attempt_key = $1", {key});
    }

    std::vector<WordEntry> words(std::int64_t user_id) override {
        std::lock_guard lock(mutex_);
        Rows r = run("SELECT canonical, variants FROM words WHERE user_id = $1 ORDER BY id", {user_id});
        std::vector<WordEntry> out;
        for (int i = 0; i < r.count(); ++i)
            out.push_back(WordEntry{r.text(i, 0), variants_from_json(r.text(i, 1))});
        return out;
    }
    // Reads the stored entry, lets merge combine it with the new forms and writes the outcome back
    // in one transaction.
    WordSave save_word(std::int64_t user_id, const std::string& canonical_key,
                       const WordMerge& merge) override {
        return transaction([&] {
            // The row lock (or, for a new entry, the key's advisory lock) keeps two merges from losing a
            // form.
            run("SELECT pg_advisory_xact_lock(hashtext($1))",
                {std::to_string(user_id) + "/" + canonical_key});
            Rows r = run(
                "SELECT canonical, variants FROM words WHERE user_id = $1 AND canonical_key = $2 FOR UPDATE",
                {user_id, canonical_key});
            std::optional<WordEntry> stored;
            if (r.count() > 0) stored = WordEntry{r.text(0, 0), variants_from_json(r.text(0, 1))};
            // merge gets an empty optional for a new entry. It runs while the mutex is held, so it
            // must not call this storage; if it throws, nothing is written.
            const WordEntry merged = merge(stored);
            if (stored)
                run("UPDATE words SET canonical = $1, variants = $2 WHERE user_id = $3 AND canonical_key = "
                    "$4",
                    {merged.canonical, variants_to_json(merged.variants), user_id, canonical_key});
            else
                run("INSERT INTO words (user_id, canonical_key, canonical, variants) VALUES ($1,$2,$3,$4)",
                    {user_id, canonical_key, merged.canonical, variants_to_json(merged.variants)});
            return stored ? WordSave::updated : WordSave::created;
        });
    }

    WordEdit replace_word(std::int64_t user_id, const std::string& canonical_key, const std::string& new_key,
                          const WordEntry& entry) override {
        return transaction([&] {
            if (run("SELECT 1 FROM words WHERE user_id = $1 AND canonical_key = $2 FOR UPDATE",
                    {user_id, canonical_key})
                    .count() == 0)
                return WordEdit::missing;
            // The same advisory lock as a merge takes, so that a new entry cannot slip in under the new key.
            run("SELECT pg_advisory_xact_lock(hashtext($1))", {std::to_string(user_id) + "/" + new_key});
            // With an unchanged key the query would find the entry itself and report it as taken,
            // so the test is made only for a real rename.
            if (new_key != canonical_key &&
                run("SELECT 1 FROM words WHERE user_id = $1 AND canonical_key = $2", {user_id, new_key})
                        .count() > 0)
                return WordEdit::taken;
            run("UPDATE words SET canonical_key = $1, canonical = $2, variants = $3 WHERE user_id = $4 AND "
                "canonical_key = $5",
                {new_key, entry.canonical, variants_to_json(entry.variants), user_id, canonical_key});
            return WordEdit::replaced;
        });
    }
    bool delete_word(std::int64_t user_id, const std::string& canonical_key) override {
        std::lock_guard lock(mutex_);
        return run("DELETE FROM words WHERE user_id = $1 AND canonical_key = $2", {user_id, canonical_key})
                   .affected() > 0;
    }

    void add_question(std::int64_t user_id, const std::string& misheard, const std::string& canonical,
                      UnixSeconds now) override {
        std::lock_guard lock(mutex_);
        run("INSERT INTO vocab_questions (user_id, misheard, canonical, asked_at) VALUES ($1,$2,$3,$4)",
            {user_id, misheard, canonical, now});
    }
    std::vector<VocabQuestion> questions(std::int64_t user_id) override {
        std::lock_guard lock(mutex_);
        Rows r = run(
            "SELECT id, misheard, canonical, asked_at FROM vocab_questions WHERE user_id = $1 ORDER BY id",
            {user_id});
        std::vector<VocabQuestion> out;
        for (int i = 0; i < r.count(); ++i)
            out.push_back(VocabQuestion{r.integer(i, 0), r.text(i, 1), r.text(i, 2), r.integer(i, 3)});
        return out;
    }

    // The user id is part of the condition, so another user's question id gives no result and
    // stays stored. A question can be taken once.
    std::optional<VocabQuestion> take_question(std::int64_t user_id, std::int64_t id) override {
        std::lock_guard lock(mutex_);
        Rows r =
            run("DELETE FROM vocab_questions WHERE user_id = $1 AND id = $2 RETURNING id, misheard, "
                "canonical, asked_at",
                {user_id, id});
        if (r.count() == 0) return std::nullopt;
        return VocabQuestion{r.integer(0, 0), r.text(0, 1), r.text(0, 2), r.integer(0, 3)};
    }

    void store_setup_code(const std::string& code_hash, UnixSeconds expires_at) override {
        std::lock_guard lock(mutex_);
        run("INSERT INTO setup_codes (code_hash, expires_at) VALUES ($1, $2)", {code_hash, expires_at});
    }
    // Does not use the code up; setup codes go when create_user makes the first account or when
    // purge_expired finds them out of date.
    bool setup_code_known(const std::string& code_hash, UnixSeconds now) override {
        std::lock_guard lock(mutex_);
        return run("SELECT 1 FROM setup_codes WHERE code_hash = $1 AND expires_at > $2", {code_hash, now})
                   .count() > 0;
    }

    RecogniserSettings recogniser_settings() override {
        std::lock_guard lock(mutex_);
        Rows r = run("SELECT name, value FROM service_settings", {});
        SettingRows rows;
        for (int i = 0; i < r.count(); ++i) rows.emplace_back(r.text(i, 0), r.text(i, 1));
        return recogniser_settings_from(rows);
    }
    void store_recogniser_settings(const RecogniserSettings& settings) override {
        // The settings are stored together, so a reader cannot see a new engine beside an old URL.
        // Each setting is written, so one left empty in the argument overwrites the stored value.
        transaction([&] {
            for (const auto& [name, value] : recogniser_rows(settings))
                run("INSERT INTO service_settings (name, value) VALUES ($1, $2) "
                    "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                    {name, value});
            return 0;
        });
    }

    void purge_expired(UnixSeconds now) override {
        // The bounds complement those of the lookups, which ask for expires_at > now, so a row
        // that still counts is not removed. Used refresh tokens stay until they expire, because
        // rotate needs them to notice reuse.
        transaction([&] {
            run("DELETE FROM codes WHERE expires_at <= $1", {now});
            run("DELETE FROM setup_codes WHERE expires_at <= $1", {now});
            run("DELETE FROM access_tokens WHERE expires_at <= $1", {now});
            run("DELETE FROM refresh_tokens WHERE expires_at <= $1", {now});
            run("DELETE FROM sessions WHERE expires_at <= $1 OR idle_until <= $1", {now});
            // Measured from the last failure: at now 1000000, rows with last_at up to 913600 go.
            run("DELETE FROM failed_attempts WHERE last_at <= $1", {now - 86400});
            return 0;
        });
    }

  private:
    // A lost connection (a restarted server) is opened again once before a statement fails.
    void ensure_connected() {
        if (PQstatus(conn_.get()) == CONNECTION_OK) return;
        PQreset(conn_.get());
        if (PQstatus(conn_.get()) != CONNECTION_OK)
            throw StorageError(std::string("PostgreSQL: verbinding verloren: ") +
                               PQerrorMessage(conn_.get()));
    }

    // Call it with mutex_ held. It takes one statement at a time, as PQexecParams accepts no more;
    // exec_script is there for scripts of several. The SQL is copied to a std::string because a
    // string_view need not end in a null character.
    Rows run(std::string_view sql, std::initializer_list<Param> params) {
        ensure_connected();
        std::vector<const char*> values;
        // The pointers lead into the Param objects of the list, which live until the call to run
        // ends.
        for (const auto& p : params) values.push_back(p.text().c_str());
        Result r(PQexecParams(conn_.get(), std::string(sql).c_str(), static_cast<int>(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 0));
        const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw StorageError(std::string("PostgreSQL: ") + PQerrorMessage(conn_.get()));
        return Rows(std::move(r));
    }
    // PQexec takes several statements at once and returns the result of the last one, or of the
    // one that failed, so a single status check covers the script.
    void exec_script(std::string_view sql) {
        Result r(PQexec(conn_.get(), std::string(sql).c_str()));
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            throw StorageError(std::string("PostgreSQL: migratie: ") + PQerrorMessage(conn_.get()));
    }

    // Runs body between BEGIN and COMMIT with the mutex held and passes its result on; an
    // exception rolls back and goes on to the caller. The mutex is not recursive, so body may call
    // run and the helpers without a lock, but no public method and not one_user. The result is
    // kept in a variable until after COMMIT, which is why bodies with nothing to tell return 0.
    template <class F>
    std::invoke_result_t<F&> transaction(F&& body) {
        std::lock_guard lock(mutex_);
        run("BEGIN", {});
        try {
            auto result = body();
            run("COMMIT", {});
            return result;
        } catch (...) {
            // Sent directly and not through run, which could throw and so replace the exception
            // that explains the failure; the outcome of the ROLLBACK is ignored.
            Result(PQexec(conn_.get(), "ROLLBACK"));
            throw;
        }
    }

    static inline const std::string USER_SELECT =
        "SELECT id, email, password_hash, is_admin, disabled, password_temporary FROM users";
    // Reads the columns in the order USER_SELECT names them; PostgreSQL writes a true boolean as
    // "t" in text results.
    static User user_at(const Rows& r, int row) {
        return User{r.integer(row, 0),     r.text(row, 1),        r.text(row, 2),
                    r.text(row, 3) == "t", r.text(row, 4) == "t", r.text(row, 5) == "t"};
    }
    std::optional<User> one_user(const std::string& sql, Param key) {
        std::lock_guard lock(mutex_);
        Rows r = run(sql, {std::move(key)});
        if (r.count() == 0) return std::nullopt;
        return user_at(r, 0);
    }
    std::optional<User> insert_user(const std::string& email, const std::string& email_key,
                                    const std::string& password_hash, bool is_admin,
                                    bool password_temporary) {
        // A taken email key gives no row instead of an error; an error would make PostgreSQL
        // refuse the rest of the surrounding transaction.
        Rows r =
            run("INSERT INTO users (email, email_key, password_hash, is_admin, password_temporary) "
                "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (email_key) DO NOTHING RETURNING id",
                {email, email_key, password_hash, is_admin ? "true" : "false",
                 password_temporary ? "true" : "false"});
        if (r.count() == 0) return std::nullopt;
        return User{r.integer(0, 0), email, password_hash, is_admin, false, password_temporary};
    }
    void revoke_all(std::int64_t user_id, const std::string& kept_session_hash) {
        for (const char* table : {"access_tokens", "refresh_tokens", "codes"})
            run(std::string("DELETE FROM ") + table + " WHERE user_id = $1", {user_id});
        run("DELETE FROM sessions WHERE user_id = $1 AND session_hash <> $2", {user_id, kept_session_hash});
    }
    // Call it inside a transaction, so that a family does not lose its access tokens and keep its
    // refresh tokens.
    void delete_family(const std::string& family) {
        run("DELETE FROM access_tokens WHERE family = $1", {family});
        run("DELETE FROM refresh_tokens WHERE family = $1", {family});
    }
    void insert_pair(const IssuedPair& p) {
        run("INSERT INTO access_tokens (token_hash, user_id, family, expires_at) VALUES ($1,$2,$3,$4)",
            {p.access_hash, p.user_id, p.family, p.access_expires_at});
        run("INSERT INTO refresh_tokens (token_hash, user_id, family, expires_at) VALUES ($1,$2,$3,$4)",
            {p.refresh_hash, p.user_id, p.family, p.refresh_expires_at});
    }

    std::unique_ptr<PGconn, ConnCloser> conn_;
    // Guards conn_: libpq does not allow two threads to use one connection at the same time, and a
    // statement from another thread would land inside an open transaction.
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Storage> open_postgres_storage(const std::string& url) {
    // The constructor connects and migrates, so a returned storage is ready for use.
    return std::make_unique<PostgresStorage>(url);
}

}  // namespace mirla::service
