/*
 * Issues and checks the secrets by which users sign in: passwords, one-time codes, token pairs and
 * browser sessions. Random secrets go out in plain form and are looked up again by their
 * token_hash, so a lost one cannot be read back from the storage. A client sign-in runs from
 * sign_in through issue_signin_code to exchange, and then to refresh for each next pair. One-time
 * codes are redeemed through take, which uses them up before any further check. Password guesses
 * are counted per account and per address, in the storage rather than in this object.
 */
#include "service/accounts/accounts.h"

#include <algorithm>

#include "service/accounts/password_hash.h"
#include "service/accounts/pkce.h"
#include "service/words/fold_case.h"

namespace mirla::service {
namespace {

// Attempts allowed before they are spaced out; after that the wait doubles up to a quarter hour. One
// attempt is forgiven every five minutes, so a slow trickle of guesses never locks an account for good.
constexpr int FREE_FAILURES = 5;
constexpr UnixSeconds LONGEST_WAIT = 900, FORGIVEN_EVERY = 300;
// Lost races for one attempt count before the attempt is turned away as if it had to wait.
constexpr int ATTEMPT_RACES = 16;
constexpr std::ptrdiff_t HASHING_SLOTS = 4;
// Far longer than any code or token this service hands out.
constexpr std::size_t LONGEST_SECRET = 256;

// Whether a code or token a client presents is worth hashing and looking up.
bool worth_looking_up(const std::string& secret) {
    return !secret.empty() && secret.size() <= LONGEST_SECRET;
}

// Forgives one attempt for each full FORGIVEN_EVERY since the last one: a count of 7 after 650
// seconds becomes 5. A last_at in the future forgives nothing, and the count stops at zero.
FailedAttempts decayed(FailedAttempts f, UnixSeconds now) {
    const UnixSeconds forgiven = std::max<UnixSeconds>(0, now - f.last_at) / FORGIVEN_EVERY;
    f.count = static_cast<int>(std::max<UnixSeconds>(0, f.count - forgiven));
    return f;
}

// Seconds still to wait, for a count that has already been decayed. Counts 0 to 4 are free; 5
// gives 1 second, 6 gives 2, 14 gives 512, and from 15 on 1024 is cut to 900. Capping the
// doublings at 10 also keeps the shift in range. Time already passed since last_at is subtracted.
UnixSeconds wait_after(const FailedAttempts& f, UnixSeconds now) {
    if (f.count < FREE_FAILURES) return 0;
    const int doublings = std::min(f.count - FREE_FAILURES, 10);
    const UnixSeconds wait = std::min<UnixSeconds>(LONGEST_WAIT, UnixSeconds{1} << doublings);
    return std::max<UnixSeconds>(0, f.last_at + wait - now);
}

// A client that bound its code to a challenge must prove it; one that did not (as older clients) may not
// bring a verifier, so a code taken from such a sign-in cannot pass for a bound one.
bool proof_holds(const OneTimeCode& code, const ExchangeProof& proof) {
    // A redirect URI that was sent must match in every case; leaving it out is accepted only for a
    // code without a challenge.
    if (proof.redirect_uri && *proof.redirect_uri != code.redirect_uri) return false;
    if (code.code_challenge.empty()) return !proof.code_verifier;
    return proof.redirect_uri && proof.code_verifier &&
           verifier_matches(*proof.code_verifier, code.code_challenge);
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

std::string email_key(const std::string& email) { return fold_case(trimmed(email)); }

bool usable_email(const std::string& email) {
    const std::string e = trimmed(email);
    const auto at = e.find('@');
    if (e.empty() || e.size() > 254 || at == 0 || at == std::string::npos || at + 1 == e.size()) return false;
    if (e.find('@', at + 1) != std::string::npos) return false;
    // Read as unsigned, bytes from 0x80 up lie above the space, so UTF-8 letters pass; as a signed
    // char they would be negative and be refused.
    return std::none_of(e.begin(), e.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

Accounts::Accounts(Storage& storage, Clock clock, RandomFill random, Lifetimes lifetimes)
    : storage_(storage),
      clock_(std::move(clock)),
      random_(std::move(random)),
      lifetimes_(lifetimes),
      hashing_(HASHING_SLOTS) {}

bool Accounts::has_users() { return storage_.user_count() > 0; }

std::string Accounts::require_setup_code() {
    std::string code = random_token(random_, 16);
    // Stored before the flag is raised: if the storage throws, this instance does not start to
    // demand a code that nobody received.
    storage_.store_setup_code(token_hash(code), clock_() + lifetimes_.setup_code);
    setup_required_ = true;
    return code;
}

bool Accounts::setup_code_accepts(const std::string& code) {
    if (!setup_required_) return true;
    return worth_looking_up(code) && storage_.setup_code_known(token_hash(code), clock_());
}

std::string Accounts::new_password_hash(const std::string& password) {
    return hashing_.run([&] { return hash_password(password); });
}

std::optional<User> Accounts::create_first_user(const std::string& email, const std::string& password,
                                                const std::string& setup_code) {
    if (!usable_email(email) || !setup_code_accepts(setup_code)) return std::nullopt;
    return storage_.create_user(trimmed(email), email_key(email), new_password_hash(password), true);
}

std::optional<NewMember> Accounts::add_member(const std::string& email, NewUserWay way) {
    if (!usable_email(email)) return std::nullopt;
    const bool invited = way == NewUserWay::invitation;
    // 12 random bytes: 16 characters of URL-safe base64, easy to pass on and out of reach of guessing.
    std::string secret = random_token(random_, invited ? 32 : 12);
    // An invited user starts with an empty password hash and no temporary mark, and gets a
    // password in accept_invitation. Otherwise the secret itself is the password, marked temporary
    // so that choose_password will replace it.
    auto user = storage_.create_member(trimmed(email), email_key(email),
                                       invited ? std::string() : new_password_hash(secret), !invited);
    if (!user) return std::nullopt;
    // The code refers to the user by id, so it can only be stored once the user has been created.
    if (invited)
        storage_.store_code(token_hash(secret), CodeKind::invitation,
                            OneTimeCode{user->id, {}, clock_() + lifetimes_.invitation, {}});
    return NewMember{std::move(*user), std::move(secret)};
}

std::optional<User> Accounts::accept_invitation(const std::string& code, const std::string& password) {
    // Taking the code comes first, so an invitation for a disabled user is spent even though no
    // password is set.
    const auto record = take(code, CodeKind::invitation);
    if (!record) return std::nullopt;
    auto user = active_user(record->user_id);
    if (!user) return std::nullopt;
    user->password_hash = new_password_hash(password);
    storage_.set_password_hash(user->id, user->password_hash);
    return user;
}

bool Accounts::invitation_open(const std::string& code) {
    return worth_looking_up(code) && storage_.code_open(token_hash(code), CodeKind::invitation, clock_());
}

// The destination is stored with the code, so choose_password can give it back without the browser
// having to carry it through the step.
std::string Accounts::begin_password_choice(std::int64_t user_id, const SigninDestination& destination) {
    std::string code = random_token(random_);
    storage_.store_code(token_hash(code), CodeKind::password_choice,
                        OneTimeCode{user_id, destination.redirect_uri, clock_() + lifetimes_.password_choice,
                                    destination.code_challenge, destination.state});
    return code;
}

std::optional<std::pair<User, SigninDestination>> Accounts::choose_password(const std::string& code,
                                                                            const std::string& password) {
    const auto record = take(code, CodeKind::password_choice);
    if (!record) return std::nullopt;
    auto user = active_user(record->user_id);
    // A password that is no longer temporary cannot be replaced through this step, which needs no
    // old password.
    if (!user || !user->password_temporary) return std::nullopt;
    user->password_hash = new_password_hash(password);
    user->password_temporary = false;
    // The new hash goes in before the revocation: the other way round, a sign-in with the
    // temporary password could open something new between the two and keep it.
    storage_.set_password_hash(user->id, user->password_hash);
    // Nothing opened with the temporary password outlives it.
    storage_.revoke_everything(user->id, {});
    return std::pair{std::move(*user),
                     SigninDestination{record->redirect_uri, record->state, record->code_challenge}};
}

// Reads the user afresh on each call, so a disabled user is refused even where a code, token or
// session still names one.
std::optional<User> Accounts::active_user(std::int64_t id) {
    auto user = storage_.user_by_id(id);
    if (!user || user->disabled) return std::nullopt;
    return user;
}

UnixSeconds Accounts::wait_needed(const std::string& key, UnixSeconds now) {
    return wait_after(decayed(storage_.failures(key), now), now);
}

// The new count is stored only if the record is still the one just read; otherwise another attempt
// came in between and the loop reads again. With a stored count of 4, two parallel attempts cannot
// both use the last free place: one makes it 5, and the other then finds a wait of 1 second.
// Returns 0 when the attempt may go on.
UnixSeconds Accounts::take_attempt(const std::string& key, UnixSeconds now) {
    for (int race = 0; race < ATTEMPT_RACES; ++race) {
        const FailedAttempts seen = storage_.failures(key);
        const FailedAttempts left = decayed(seen, now);
        if (const UnixSeconds wait = wait_after(left, now); wait > 0) return wait;
        if (storage_.replace_failures(key, seen, FailedAttempts{left.count + 1, now})) return 0;
    }
    // Every round was lost to other attempts, so the caller is told to wait one second and nothing
    // is counted.
    return 1;
}

std::variant<User, SigninRefused> Accounts::sign_in(const std::string& email, const std::string& password,
                                                    const std::string& address) {
    const UnixSeconds now = clock_();
    const std::string account_key = "account:" + email_key(email);
    const std::string address_key = "address:" + address;
    // Counted before the password is checked, so parallel guesses cannot all pass one look at the count.
    // The address first: a guessing address that must wait uses up nothing of the account's attempts.
    if (const UnixSeconds wait = take_attempt(address_key, now); wait > 0) return SigninRefused{wait};
    // The attempt already counted on the address stays counted when the account turns it away
    // here.
    if (const UnixSeconds wait = take_attempt(account_key, now); wait > 0) return SigninRefused{wait};

    const auto user = storage_.user_by_email(email_key(email));
    // An unknown address costs the same hashing work, so timing does not tell which addresses exist.
    static const std::string decoy = hash_password("mirla-decoy-password");
    // The comparison runs first and has_value is tested after it, so an unknown address takes the
    // full work and still fails, even if the password given happens to match the decoy.
    const bool ok = hashing_.run([&] {
        return password_matches(password, user ? user->password_hash : decoy);
    }) && user.has_value();
    if (ok) {
        storage_.clear_failures(account_key);
        storage_.clear_failures(address_key);
        // Told only after a right password, so someone guessing does not learn that the account is
        // disabled.
        if (user->disabled) return SigninRefused{0, true};
        return *user;
    }
    // This failure is already in both counts, so the answer is the wait before the next try, and
    // the longer of the two applies. The fifth failure in a row gives 1 second.
    return SigninRefused{std::max(wait_needed(account_key, now), wait_needed(address_key, now))};
}

std::string Accounts::issue_signin_code(std::int64_t user_id, const std::string& redirect_uri,
                                        const std::string& code_challenge) {
    std::string code = random_token(random_);
    storage_.store_code(
        token_hash(code), CodeKind::signin,
        OneTimeCode{user_id, redirect_uri, clock_() + lifetimes_.signin_code, code_challenge});
    return code;
}

// The kind is part of the lookup, so a handoff code cannot be redeemed as a sign-in code. The
// record is taken before its expiry is judged, so an expired code is used up too; a code is
// already expired in the second that equals expires_at.
std::optional<OneTimeCode> Accounts::take(const std::string& code, CodeKind kind) {
    if (!worth_looking_up(code)) return std::nullopt;
    auto record = storage_.take_code(token_hash(code), kind);
    if (!record || record->expires_at <= clock_()) return std::nullopt;
    return record;
}

// Makes the plain pair for the client and its hashed counterpart for the storage, without storing
// either; the caller does that. The hashes are computed before the plain tokens are moved out.
std::pair<TokenPair, IssuedPair> Accounts::new_pair(std::int64_t user_id, std::string family) {
    const UnixSeconds now = clock_();
    TokenPair pair{random_token(random_), random_token(random_)};
    IssuedPair issued{
        token_hash(pair.access_token), token_hash(pair.refresh_token), user_id, std::move(family),
        now + lifetimes_.access,       now + lifetimes_.refresh};
    return {std::move(pair), std::move(issued)};
}

std::optional<TokenPair> Accounts::exchange(const std::string& code, const ExchangeProof& proof) {
    const auto record = take(code, CodeKind::signin);
    if (!record || !proof_holds(*record, proof) || !active_user(record->user_id)) return std::nullopt;
    // Each exchange starts a family of its own, so revoking one client's family leaves the user's
    // other sign-ins alone.
    auto [pair, issued] = new_pair(record->user_id, random_token(random_, 16));
    storage_.store_pair(issued);
    return pair;
}

std::optional<TokenPair> Accounts::refresh(const std::string& refresh_token) {
    if (!worth_looking_up(refresh_token)) return std::nullopt;
    // Owner and family are not known from the token here, so they go to rotate as 0 and empty,
    // next to the hash of the token presented. The new plain tokens are handed out only when
    // rotate reports success; otherwise they are dropped.
    auto [pair, issued] = new_pair(0, {});
    if (storage_.rotate(token_hash(refresh_token), clock_(), lifetimes_.reuse_grace, issued) !=
        Rotation::rotated)
        return std::nullopt;
    return pair;
}

void Accounts::sign_out(const std::string& refresh_token) {
    if (!worth_looking_up(refresh_token)) return;
    storage_.revoke_family(token_hash(refresh_token));
}

std::optional<User> Accounts::user_for_access(const std::string& access_token) {
    if (!worth_looking_up(access_token)) return std::nullopt;
    const auto owner = storage_.access_owner(token_hash(access_token), clock_());
    if (!owner) return std::nullopt;
    // A token that is still valid gives no user once its owner is disabled or gone.
    return active_user(*owner);
}

std::string Accounts::issue_handoff_code(std::int64_t user_id) {
    std::string code = random_token(random_);
    // This code carries no redirect URI or challenge: its kind, its single use and its short life
    // are all that bind it.
    storage_.store_code(token_hash(code), CodeKind::handoff,
                        OneTimeCode{user_id, {}, clock_() + lifetimes_.handoff_code, {}});
    return code;
}

std::optional<std::int64_t> Accounts::take_handoff_code(const std::string& code) {
    const auto record = take(code, CodeKind::handoff);
    if (!record || !active_user(record->user_id)) return std::nullopt;
    return record->user_id;
}

std::string Accounts::open_session(std::int64_t user_id) {
    std::string session = random_token(random_);
    const UnixSeconds now = clock_();
    // Two ends are set: a fixed one and an idle one. With the default lifetimes, a session opened
    // at 0 ends at 43200 at the latest, and at 1800 if it is not used.
    storage_.store_session(token_hash(session), user_id, now + lifetimes_.session,
                           now + lifetimes_.session_idle);
    return session;
}

std::optional<User> Accounts::session_user(const std::string& session) {
    if (!worth_looking_up(session)) return std::nullopt;
    const UnixSeconds now = clock_();
    // Each use offers a new idle end: a request at 1000 moves it from 1800 to 2800 under the
    // default half hour.
    const auto owner = storage_.session_owner(token_hash(session), now, now + lifetimes_.session_idle);
    if (!owner) return std::nullopt;
    return active_user(*owner);
}

void Accounts::end_session(const std::string& session) { storage_.end_session(token_hash(session)); }

std::optional<SigninRefused> Accounts::change_password(const User& user, const std::string& old_password,
                                                       const std::string& new_password,
                                                       const std::string& address,
                                                       const std::string& current_session) {
    // Going through sign_in makes guesses at the old password count like any others, and a right
    // one clears both counts. Its refusal, including the one for a disabled user, is passed on
    // unchanged.
    const auto outcome = sign_in(user.email, old_password, address);
    if (const auto* refused = std::get_if<SigninRefused>(&outcome)) return *refused;
    // sign_in looks the user up by address, so the ids are compared to make sure the password
    // checked belongs to the account about to be changed.
    if (std::get<User>(outcome).id != user.id) return SigninRefused{};
    storage_.set_password_hash(user.id, new_password_hash(new_password));
    // Whoever holds a token or session from before the change may be the one the password was changed
    // against.
    storage_.revoke_everything(user.id, token_hash(current_session));
    return std::nullopt;
}

}  // namespace mirla::service
