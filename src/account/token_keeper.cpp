/*
 * Guards the stored token pair with one mutex and a session number. Each public method takes the
 * lock, moves tokens left in the settings file once, and then works on the store. `read` hands out
 * the pair with its session number; a caller that later passes this number to `replace_within` or
 * `clear_within` changes nothing if another session has begun since.
 */
#include "account/token_keeper.h"

#include "core/log.h"
#include "settings/settings_file.h"

namespace mirla {
namespace {

std::string text_member(const Json& cfg, const char* name) {
    // A missing member and one that is not a string both read as empty.
    const auto it = cfg.find(name);
    return it != cfg.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

TokenKeeper::TokenKeeper(std::unique_ptr<TokenStore> store) : store_(std::move(store)) {}

void TokenKeeper::migrate_once() {
    if (migrated_) return;
    // Set before the attempt, so a failed move is not repeated in this process.
    migrated_ = true;
    // Lock order: the token-store mutex (held) before the settings-file lock (taken inside these calls).
    const Json cfg = _load_config();
    const TokenPair old{text_member(cfg, "access_token"), text_member(cfg, "refresh_token")};
    if (old.access.empty() && old.refresh.empty()) return;
    std::string error;
    if (!store_->write(old, error)) {
        // The file keeps the tokens so that a later start can try again.
        log_line("[!] kon tokens niet naar de sleutelbos overzetten: " + error);
        return;
    }
    // Emptied only after the store took the pair, so a stop in between leaves the tokens in both
    // places rather than in neither.
    _save_cfg(Json{{"access_token", ""}, {"refresh_token", ""}});
}

bool TokenKeeper::write(const TokenPair& pair) {
    std::string error;
    if (store_->write(pair, error)) return true;
    log_line("[!] kon tokens niet opslaan: " + error);
    return false;
}

TokenKeeper::Snapshot TokenKeeper::read() {
    std::lock_guard lock(mutex_);
    migrate_once();
    Snapshot snapshot;
    snapshot.session = session_;
    std::string error;
    if (!store_->read(snapshot.pair, error)) {
        // A failed read may have filled part of the pair.
        snapshot.pair = {};
        // Logged once per run of failures: the pair is read on every menu and every dictation.
        if (!read_failing_) log_line("[!] kon tokens niet lezen: " + error);
        read_failing_ = true;
    } else {
        read_failing_ = false;
    }
    return snapshot;
}

bool TokenKeeper::replace(const TokenPair& pair) {
    std::lock_guard lock(mutex_);
    migrate_once();
    // Counted even if the write then fails, so a refresh begun under the former session can't
    // store its pair any more.
    ++session_;
    return write(pair);
}

bool TokenKeeper::replace_within(const TokenPair& pair, std::uint64_t session) {
    std::lock_guard lock(mutex_);
    migrate_once();
    // A refresh that read session 4 is dropped here when a sign-out has made it 5 meanwhile.
    if (session != session_) return false;
    return write(pair);
}

bool TokenKeeper::clear() {
    std::lock_guard lock(mutex_);
    migrate_once();
    return empty_store();
}

bool TokenKeeper::clear_within(std::uint64_t session) {
    std::lock_guard lock(mutex_);
    migrate_once();
    if (session != session_) return false;
    return empty_store();
}

bool TokenKeeper::empty_store() {
    // Raised before the store is asked, so a refused emptying also ends the session for pending
    // refreshes.
    ++session_;
    std::string error;
    if (store_->clear(error)) return true;
    log_line("[!] kon tokens niet wissen: " + error);
    return false;
}

}  // namespace mirla
