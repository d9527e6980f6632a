#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/token_store.h"

namespace mirla {

// The token store behind its one mutex: every read, replacement and emptying of the pair is one step
// under it, written through to the platform store before the lock is released, so no reader ever sees
// one token of an old pair with one of a new pair. The first use in a process moves tokens that an older
// version left in the settings file into the store. Safe from any thread. Never fails: a store that
// cannot be read reads as an empty pair, and a failed write or emptying is logged and reported to the
// caller, who must not act as if it had worked. No token ever reaches the log.
class TokenKeeper {
  public:
    explicit TokenKeeper(std::unique_ptr<TokenStore> store);

    struct Snapshot {
        TokenPair pair;
        // Changes with every sign-in and sign-out (replace, clear), not with a refresh.
        std::uint64_t session = 0;
    };
    Snapshot read();
    // A new session's pair (after sign-in). False when the store refused it (logged).
    bool replace(const TokenPair& pair);
    // A refreshed pair, stored only while the session it was refreshed for still stands; false when a
    // sign-in or sign-out came in between and the pair was dropped, or when the store refused it (logged).
    bool replace_within(const TokenPair& pair, std::uint64_t session);
    // Empties the pair. False when the store refused (logged); the old pair may then still be there.
    bool clear();
    // Empties the pair only while `session` still stands, as `clear` does; false when a sign-in or sign-out
    // came in between (nothing is touched) or the store refused (logged).
    bool clear_within(std::uint64_t session);

  private:
    void migrate_once();  // with mutex_ held
    bool write(const TokenPair& pair);
    bool empty_store();  // with mutex_ held; a new session begins

    std::mutex mutex_;
    std::unique_ptr<TokenStore> store_;
    bool migrated_ = false;
    bool read_failing_ = false;
    std::uint64_t session_ = 0;
};

}  // namespace mirla
