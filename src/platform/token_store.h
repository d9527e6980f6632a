#pragma once
#include <memory>
#include <string>

namespace mirla {

// The access token and refresh token of the signed-in user; empty text means none.
struct TokenPair {
    std::string access, refresh;
    bool operator==(const TokenPair&) const = default;
};

// The platform's per-user protected credential store, holding one token pair as a single item. Not
// guarded: the caller serialises every use. None of its operations puts a token in the log.
class TokenStore {
  public:
    virtual ~TokenStore() = default;
    // The stored pair, or an empty pair when nothing is stored. False and `error` set when the store
    // cannot be read (unreachable, locked, refused, corrupt); `pair` is then empty.
    virtual bool read(TokenPair& pair, std::string& error) = 0;
    // Replaces the stored pair by `pair` as one item. False and `error` set when the store refused.
    virtual bool write(const TokenPair& pair, std::string& error) = 0;
    // Removes the stored pair, so that a later read gives an empty pair. False and `error` set on failure.
    virtual bool clear(std::string& error) = 0;
};

// The store of the platform the client was built for (Secret Service on Linux). Never fails; a store that
// is unreachable shows in the results of its operations.
std::unique_ptr<TokenStore> make_token_store();

}  // namespace mirla
