/*
 * Holds the SQLite schema as a list of SQL scripts, each building on the tables left by the ones
 * before it. The first creates the base tables; the later ones add columns, and the last also adds
 * the setup codes. Columns added to a filled table are NOT NULL with a default, because SQLite
 * needs a value for the rows already there.
 */
#include "service/storage/sqlite/sqlite_migrations.h"

namespace mirla::service {

// The order is fixed, and a script cannot run twice on one database: its CREATE TABLE or ADD
// COLUMN would fail. In the last script min(id) picks the oldest account, 3 out of 3 and 5;
// without users it is NULL and no row changes.
const std::vector<std::string_view>& sqlite_migrations() {
    // Built once, on the first call; the views point at string literals, which last as long as the
    // program.
    static const std::vector<std::string_view> steps = {
        R"sql(
CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL, email_key TEXT NOT NULL UNIQUE,
                    password_hash TEXT NOT NULL);
CREATE TABLE codes (code_hash TEXT PRIMARY KEY, kind INTEGER NOT NULL,
                    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                    redirect_uri TEXT NOT NULL, expires_at INTEGER NOT NULL);
CREATE TABLE access_tokens (token_hash TEXT PRIMARY KEY,
                            user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                            family TEXT NOT NULL, expires_at INTEGER NOT NULL);
CREATE INDEX access_tokens_family ON access_tokens(family);
CREATE TABLE refresh_tokens (token_hash TEXT PRIMARY KEY,
                             user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                             family TEXT NOT NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE INDEX refresh_tokens_family ON refresh_tokens(family);
CREATE TABLE sessions (session_hash TEXT PRIMARY KEY,
                       user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                       expires_at INTEGER NOT NULL);
CREATE TABLE failed_attempts (attempt_key TEXT PRIMARY KEY, count INTEGER NOT NULL, last_at INTEGER NOT NULL);
CREATE TABLE words (user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                    canonical_key TEXT NOT NULL, canonical TEXT NOT NULL, variants TEXT NOT NULL,
                    PRIMARY KEY (user_id, canonical_key));
CREATE TABLE vocab_questions (id INTEGER PRIMARY KEY AUTOINCREMENT,
                              user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                              misheard TEXT NOT NULL, canonical TEXT NOT NULL, asked_at INTEGER NOT NULL);
)sql",
        R"sql(
ALTER TABLE refresh_tokens ADD COLUMN used_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE codes ADD COLUMN code_challenge TEXT NOT NULL DEFAULT '';
)sql",
        // Sessions from before the idle time-out have no idle time left: they end at once.
        R"sql(
ALTER TABLE sessions ADD COLUMN idle_until INTEGER NOT NULL DEFAULT 0;
)sql",
        // The account that exists already is the one that set the service up: it manages the team.
        R"sql(
ALTER TABLE users ADD COLUMN is_admin INTEGER NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN password_temporary INTEGER NOT NULL DEFAULT 0;
ALTER TABLE codes ADD COLUMN state TEXT NOT NULL DEFAULT '';
CREATE TABLE setup_codes (code_hash TEXT PRIMARY KEY, expires_at INTEGER NOT NULL);
UPDATE users SET is_admin = 1 WHERE id = (SELECT min(id) FROM users);
)sql",
    };
    // The list is static, so callers may keep the reference.
    return steps;
}

}  // namespace mirla::service
