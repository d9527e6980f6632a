#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/storage/word_entry.h"

namespace mirla::service {

struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Seconds since the Unix epoch, as the injected clock gives them.
using UnixSeconds = std::int64_t;

struct User {
    std::int64_t id = 0;
    std::string email;          // as the user typed it; looked up by its folded form
    std::string password_hash;  // an Argon2id string, never the password; empty while an invitation is open
    bool is_admin = false;      // the first account: it manages the team's users
    bool disabled = false;      // may neither sign in nor use any token or session
    // A password the administrator was shown: the first sign-in with it has to choose an own one.
    bool password_temporary = false;
};

// What the one-time codes are for: the browser's sign-in for the client, the client's hand-off to /app, an
// invitation to set a first password, or the step after a temporary password that chooses an own one.
enum class CodeKind { signin, handoff, invitation, password_choice };

struct OneTimeCode {
    std::int64_t user_id = 0;
    std::string redirect_uri;  // empty for hand-off codes
    UnixSeconds expires_at = 0;
    // The S256 challenge the client bound the sign-in to; empty when it sent none.
    std::string code_challenge;
    // The client's state to hand back; for a password choice, part of where the sign-in was going.
    std::string state = {};
};

// A freshly issued token pair, already hashed: the storage never sees a token itself.
struct IssuedPair {
    std::string access_hash, refresh_hash;
    std::int64_t user_id = 0;
    std::string family;  // every pair rotated from one sign-in shares it
    UnixSeconds access_expires_at = 0, refresh_expires_at = 0;
};

enum class Rotation { rotated, unknown, reused, expired };

struct FailedAttempts {
    int count = 0;
    UnixSeconds last_at = 0;
};

struct VocabQuestion {
    std::int64_t id = 0;
    std::string misheard, canonical;
    UnixSeconds asked_at = 0;
};

// Turns the stored entry (none when the user has no entry with that canonical) into the entry to store.
using WordMerge = std::function<WordEntry(const std::optional<WordEntry>& stored)>;

// The recogniser settings that every instance of a team shares. An empty field is one nobody has set.
struct RecogniserSettings {
    std::string engine;  // "whisper" or "pocketsphinx"
    std::string whisper_url, whisper_model;
    std::string sealed_whisper_key;  // the upstream's key as a sealed box; never the key itself
    bool operator==(const RecogniserSettings&) const = default;
};

enum class WordSave { created, updated };
enum class WordEdit { replaced, missing, taken };

// Everything the service keeps. Every call is one transaction; nothing is kept in memory between calls, so
// several service instances can share one database. A storage error throws StorageError.
class Storage {
  public:
    virtual ~Storage() = default;

    // Creates a user; none when the folded e-mail address is taken, or when `only_if_none` and any user
    // exists. The first user is the administrator; once it exists, every stored setup code is removed.
    virtual std::optional<User> create_user(const std::string& email, const std::string& email_key,
                                            const std::string& password_hash, bool only_if_none) = 0;
    // A further user of the team, whose `password_hash` (empty for an invitation) is temporary or not.
    virtual std::optional<User> create_member(const std::string& email, const std::string& email_key,
                                              const std::string& password_hash, bool password_temporary) = 0;
    // Every user, oldest first.
    virtual std::vector<User> users() = 0;
    // False for an unknown user. Disabling also revokes, in the same transaction, everything that
    // revoke_everything does.
    virtual bool set_disabled(std::int64_t user_id, bool disabled) = 0;
    virtual std::optional<User> user_by_email(const std::string& email_key) = 0;
    virtual std::optional<User> user_by_id(std::int64_t id) = 0;
    virtual std::int64_t user_count() = 0;
    // The user's own password from now on: it is no longer temporary.
    virtual void set_password_hash(std::int64_t user_id, const std::string& password_hash) = 0;
    // Every access and refresh token, browser session and open code of the user, but the browser session
    // `kept_session_hash` (empty: none is kept).
    virtual void revoke_everything(std::int64_t user_id, const std::string& kept_session_hash) = 0;

    virtual void store_code(const std::string& code_hash, CodeKind kind, const OneTimeCode& code) = 0;
    // Removes the code and gives what it was issued for; none when unknown (or already taken).
    virtual std::optional<OneTimeCode> take_code(const std::string& code_hash, CodeKind kind) = 0;
    // Whether the code is stored and has not expired at `now`, leaving it where it is.
    virtual bool code_open(const std::string& code_hash, CodeKind kind, UnixSeconds now) = 0;

    virtual void store_pair(const IssuedPair& pair) = 0;
    // The owner of an access token that has not expired at `now`.
    virtual std::optional<std::int64_t> access_owner(const std::string& access_hash, UnixSeconds now) = 0;
    // Marks the refresh token used and stores `next` in its family. A token first used less than `grace`
    // seconds before `now` stores `next` in its family again; one used longer ago revokes its whole family
    // (every access and refresh token of it), and `next` is then not stored.
    virtual Rotation rotate(const std::string& refresh_hash, UnixSeconds now, UnixSeconds grace,
                            IssuedPair next) = 0;
    // Every access and refresh token of the family that `refresh_hash` belongs to, used or not.
    virtual void revoke_family(const std::string& refresh_hash) = 0;

    // Browser sessions of the web pages, by the hash of their cookie. A session ends at `expires_at`, or
    // earlier once it has not been used until its `idle_until`.
    virtual void store_session(const std::string& session_hash, std::int64_t user_id, UnixSeconds expires_at,
                               UnixSeconds idle_until) = 0;
    // The owner of a session that is neither expired nor idle at `now`; its idle time then runs until
    // `idle_until`.
    virtual std::optional<std::int64_t> session_owner(const std::string& session_hash, UnixSeconds now,
                                                      UnixSeconds idle_until) = 0;
    virtual void end_session(const std::string& session_hash) = 0;

    // Sign-in attempts per key (an account or an address), so that every instance slows guessing down alike.
    virtual FailedAttempts failures(const std::string& key) = 0;
    // Stores `next` for `key` only while it still holds `seen` (no row reads as zero attempts); false when
    // another attempt came in between. An attempt is counted this way before its password is checked.
    virtual bool replace_failures(const std::string& key, const FailedAttempts& seen,
                                  const FailedAttempts& next) = 0;
    virtual void clear_failures(const std::string& key) = 0;

    virtual std::vector<WordEntry> words(std::int64_t user_id) = 0;
    // Reads the entry whose folded canonical is `canonical_key`, merges and stores it in one transaction.
    // The merged entry keeps that key: its canonical differs from the stored one at most in letter case.
    virtual WordSave save_word(std::int64_t user_id, const std::string& canonical_key,
                               const WordMerge& merge) = 0;
    // Stores `entry` under `new_key` in place of the entry at `canonical_key`; `taken` when another entry
    // already has `new_key`.
    virtual WordEdit replace_word(std::int64_t user_id, const std::string& canonical_key,
                                  const std::string& new_key, const WordEntry& entry) = 0;
    // False when the user has no entry at `canonical_key`.
    virtual bool delete_word(std::int64_t user_id, const std::string& canonical_key) = 0;

    virtual void add_question(std::int64_t user_id, const std::string& misheard, const std::string& canonical,
                              UnixSeconds now) = 0;
    virtual std::vector<VocabQuestion> questions(std::int64_t user_id) = 0;
    // Removes the user's question and gives it; none when it is not (or no longer) there.
    virtual std::optional<VocabQuestion> take_question(std::int64_t user_id, std::int64_t id) = 0;

    // The setup codes of the instances of a service without accounts, by their hash: any instance accepts
    // the code that another printed.
    virtual void store_setup_code(const std::string& code_hash, UnixSeconds expires_at) = 0;
    virtual bool setup_code_known(const std::string& code_hash, UnixSeconds now) = 0;

    virtual RecogniserSettings recogniser_settings() = 0;
    // Replaces all of them at once, so that no instance reads a new address with an old key.
    virtual void store_recogniser_settings(const RecogniserSettings& settings) = 0;

    // Removes codes, setup codes, tokens, sessions and attempt counts that ran out before `now`.
    virtual void purge_expired(UnixSeconds now) = 0;
};

}  // namespace mirla::service
