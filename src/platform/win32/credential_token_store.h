#pragma once
#include <string>

#include "platform/token_store.h"

namespace mirla::win32 {

// The token pair as one generic credential of the user's Credential Manager (local to this machine,
// readable only by this Windows user), named `target`. Its blob is the pair as the JSON object
// {"access_token": ..., "refresh_token": ...} in UTF-8, the same value the Linux store keeps.
class CredentialTokenStore final : public TokenStore {
  public:
    explicit CredentialTokenStore(std::wstring target);
    bool read(TokenPair& pair, std::string& error) override;
    bool write(const TokenPair& pair, std::string& error) override;
    bool clear(std::string& error) override;

  private:
    std::wstring target_;
};

}  // namespace mirla::win32
