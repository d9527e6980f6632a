#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/token_store.h"

namespace mirla {

// What a FakeTokenStore holds and how it behaves; the test keeps a handle to drive and inspect it.
struct FakeTokenState {
    TokenPair pair;
    // When set, the operation fails with this text and changes nothing.
    std::optional<std::string> read_error, write_error;
    int reads = 0, writes = 0, clears = 0;
};

// An in-memory token store. Deliberately unguarded and written one token at a time, like a real store
// that is not atomic: only the caller's lock keeps readers from seeing half a pair.
class FakeTokenStore final : public TokenStore {
  public:
    explicit FakeTokenStore(std::shared_ptr<FakeTokenState> state) : state_(std::move(state)) {}
    bool read(TokenPair& pair, std::string& error) override;
    bool write(const TokenPair& pair, std::string& error) override;
    bool clear(std::string& error) override;

  private:
    std::shared_ptr<FakeTokenState> state_;
};

}  // namespace mirla
