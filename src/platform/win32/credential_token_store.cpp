#include "platform/win32/credential_token_store.h"

#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

#include <memory>
#include <utility>

#include "platform/token_blob.h"
#include "platform/win32/win_error.h"

namespace mirla::win32 {
namespace {

constexpr const wchar_t* kTargetName = L"Mirla/tokens";
constexpr const wchar_t* kUserName = L"service";
constexpr const wchar_t* kComment = L"Mirla aanmelding";
// The blob limit of a credential since Windows 7 (five times the 512 bytes of Windows XP, which is what
// mingw-w64's wincred.h still gives as CRED_MAX_CREDENTIAL_BLOB_SIZE and would refuse two ordinary JWTs).
constexpr std::size_t kMaxBlobBytes = 5 * 512;

struct CredentialFreer {
    void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};
using CredentialHandle = std::unique_ptr<CREDENTIALW, CredentialFreer>;

void wipe(std::string& bytes) { SecureZeroMemory(bytes.data(), bytes.size()); }

// Wipes a copy of the tokens when it goes, so that no stray copy is left in freed memory.
class Secret {
  public:
    explicit Secret(std::string bytes) : bytes_(std::move(bytes)) {}
    ~Secret() { wipe(bytes_); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

std::string describe(const char* operation, DWORD code) {
    return std::string("Credential Manager: ") + operation + ": " + error_text(code);
}

}  // namespace

CredentialTokenStore::CredentialTokenStore(std::wstring target) : target_(std::move(target)) {}

bool CredentialTokenStore::read(TokenPair& pair, std::string& error) {
    pair = {};
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) return true;
        error = describe("read", code);
        return false;
    }
    const CredentialHandle credential(raw);
    const Secret blob(std::string(reinterpret_cast<const char*>(credential->CredentialBlob),
                                  credential->CredentialBlobSize));
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    auto stored = parse_token_blob(blob.bytes());
    if (!stored) {
        error = "Credential Manager: the stored credential is not a token pair";
        return false;
    }
    pair = std::move(*stored);
    return true;
}

bool CredentialTokenStore::write(const TokenPair& pair, std::string& error) {
    const Secret blob(token_blob(pair));
    // Windows refuses a larger blob with a bare "invalid parameter"; this says what is wrong.
    if (blob.bytes().size() > kMaxBlobBytes) {
        error = "Credential Manager: the token pair is " + std::to_string(blob.bytes().size()) +
                " bytes, more than one credential holds (" + std::to_string(kMaxBlobBytes) + ")";
        return false;
    }
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target_.data();
    credential.Comment = const_cast<wchar_t*>(kComment);
    credential.CredentialBlobSize = static_cast<DWORD>(blob.bytes().size());
    credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(blob.bytes().data()));
    // Local to this machine: a roaming profile would carry the tokens to other machines.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = const_cast<wchar_t*>(kUserName);
    if (CredWriteW(&credential, 0)) return true;
    error = describe("write", GetLastError());
    return false;
}

bool CredentialTokenStore::clear(std::string& error) {
    if (CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0)) return true;
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return true;  // removing a credential that is not there is no failure
    error = describe("delete", code);
    return false;
}

}  // namespace mirla::win32

namespace mirla {

std::unique_ptr<TokenStore> make_token_store() {
    return std::make_unique<win32::CredentialTokenStore>(win32::kTargetName);
}

}  // namespace mirla
