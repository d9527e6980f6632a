#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "service/accounts/clock_and_random.h"
#include "service/accounts/hashing_gate.h"
#include "service/storage/storage.h"

namespace mirla::service {

struct TokenPair {
    std::string access_token, refresh_token;
};

// How long each credential lives, in seconds. `reuse_grace`: how long after its first use a refresh token
// still gives a pair, for a client whose two refreshes crossed.
struct Lifetimes {
    UnixSeconds signin_code = 120, handoff_code = 60, access = 3600, refresh = 30 * 86400, reuse_grace = 5;
    // A browser session ends after twelve hours, or after half an hour without use: the cookie reaches
    // every port of a loopback host, so it should be worth little when another local page takes it.
    UnixSeconds session = 12 * 3600, session_idle = 30 * 60;
    // An invitation and an instance's setup code wait a week; the step from a temporary password to an own
    // one a quarter of an hour.
    UnixSeconds invitation = 7 * 86400, setup_code = 7 * 86400, password_choice = 15 * 60;
};

// What the client shows at the code exchange that it is the one that asked for the code; each member is
// absent when the client did not send it.
struct ExchangeProof {
    std::optional<std::string> redirect_uri, code_verifier;
};

// Why a sign-in was refused. `retry_after` is set when attempts were slowed down.
struct SigninRefused {
    UnixSeconds retry_after = 0;
    bool disabled = false;  // the password was right, but the administrator disabled the user
};

// How an administrator adds a user: with a temporary password shown once, or with an invitation link.
enum class NewUserWay { temporary_password, invitation };

// The user just added and what the administrator passes on: the temporary password, or the invitation
// code. Neither is stored.
struct NewMember {
    User user;
    std::string secret;
};

// Where a sign-in with a temporary password goes once an own password is chosen: the client's redirect
// URI with its binding, or (an empty URI) the web app.
struct SigninDestination {
    std::string redirect_uri, state, code_challenge;
};

// Users, one-time codes, token pairs with rotation, and browser sessions. Tokens and codes leave this class
// only towards their owner; the storage sees their SHA-256 hashes. Safe from several threads (the storage
// serialises). Storage errors pass as StorageError.
class Accounts {
  public:
    Accounts(Storage& storage, Clock clock, RandomFill random, Lifetimes lifetimes = {});

    bool has_users();
    // From now on the first account is only created with a setup code, which a public service prints in
    // its log: whoever reaches a fresh service first does not own it by that alone. The code returned is
    // stored as a hash, so that every instance on the database accepts it.
    std::string require_setup_code();
    // True when this instance requires no setup code, or `code` is one that an instance stored.
    bool setup_code_accepts(const std::string& code);
    // The first account of this service; none when one exists already, the input is unusable or the
    // setup code is not accepted. The setup code is used up.
    std::optional<User> create_first_user(const std::string& email, const std::string& password,
                                          const std::string& setup_code = {});
    // Checks the password, slowed down per account and per `address` after repeated attempts; a right
    // password clears both counts. A locked account is slowed, not shut: its count decays over time.
    std::variant<User, SigninRefused> sign_in(const std::string& email, const std::string& password,
                                              const std::string& address);

    // A code bound to `redirect_uri` and, when not empty, to the S256 `code_challenge`.
    std::string issue_signin_code(std::int64_t user_id, const std::string& redirect_uri,
                                  const std::string& code_challenge = {});
    // A new token family for the code's user; none for an unknown, used or expired code, or one whose
    // binding `proof` does not meet: a redirect URI other than the code's, a code with a challenge and no
    // matching verifier or redirect URI, a verifier for a code without a challenge. A refused code is used
    // up.
    std::optional<TokenPair> exchange(const std::string& code, const ExchangeProof& proof = {});
    // The next pair of the token's family; none when refused. A second use of a rotated token within the
    // reuse grace gives another pair of the family; a later one revokes the family.
    std::optional<TokenPair> refresh(const std::string& refresh_token);
    // Revokes the family of `refresh_token`, used or not; an unknown token changes nothing.
    void sign_out(const std::string& refresh_token);
    std::optional<User> user_for_access(const std::string& access_token);

    std::string issue_handoff_code(std::int64_t user_id);
    std::optional<std::int64_t> take_handoff_code(const std::string& code);

    std::string open_session(std::int64_t user_id);
    std::optional<User> session_user(const std::string& session);
    void end_session(const std::string& session);

    // Replaces the password when `old_password` is the current one, checked and slowed down like a sign-in,
    // and revokes every token, session and code of the user but the browser session `current_session`;
    // the refusal otherwise.
    std::optional<SigninRefused> change_password(const User& user, const std::string& old_password,
                                                 const std::string& new_password, const std::string& address,
                                                 const std::string& current_session);
    // Revokes every token, session and code of the user: each client and browser has to sign in again.
    void sign_out_everywhere(std::int64_t user_id) { storage_.revoke_everything(user_id, {}); }

    // A further user; none when the address is unusable or taken.
    std::optional<NewMember> add_member(const std::string& email, NewUserWay way);
    // Sets the invited user's first password; none for an unknown, used or expired invitation, or a
    // disabled user. The invitation is used up.
    std::optional<User> accept_invitation(const std::string& code, const std::string& password);
    // Whether the invitation could still be accepted, leaving it unused: its page asks for a password only
    // then.
    bool invitation_open(const std::string& code);
    // The code of the step in which a user signed in with a temporary password chooses an own one.
    std::string begin_password_choice(std::int64_t user_id, const SigninDestination& destination);
    // Replaces the temporary password, ends whatever was opened with it and gives the user and where the
    // sign-in was going; none for an unknown, used or expired step. The step is used up.
    std::optional<std::pair<User, SigninDestination>> choose_password(const std::string& code,
                                                                      const std::string& password);
    // Disabling ends every token, session and code of the user at once. False for an unknown user.
    bool set_disabled(std::int64_t user_id, bool disabled) {
        return storage_.set_disabled(user_id, disabled);
    }
    std::vector<User> users() { return storage_.users(); }

    std::optional<User> user(std::int64_t id) { return storage_.user_by_id(id); }
    const Lifetimes& lifetimes() const { return lifetimes_; }
    UnixSeconds now() const { return clock_(); }

  private:
    std::pair<TokenPair, IssuedPair> new_pair(std::int64_t user_id, std::string family);
    std::optional<OneTimeCode> take(const std::string& code, CodeKind kind);
    UnixSeconds wait_needed(const std::string& key, UnixSeconds now);
    // Counts one attempt on `key`; the wait instead when the key has none free now.
    UnixSeconds take_attempt(const std::string& key, UnixSeconds now);
    // The user when it exists and is not disabled.
    std::optional<User> active_user(std::int64_t id);
    std::string new_password_hash(const std::string& password);

    Storage& storage_;
    Clock clock_;
    RandomFill random_;
    Lifetimes lifetimes_;
    HashingGate hashing_;
    std::atomic<bool> setup_required_ = false;
};

// The form in which e-mail addresses are compared: trimmed and case-folded.
std::string email_key(const std::string& email);
// A plausible address (one "@" with text around it, at most 254 bytes, no white space or control characters).
bool usable_email(const std::string& email);

}  // namespace mirla::service
