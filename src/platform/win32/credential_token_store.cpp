#include "platform/win32/credential_token_store.h"

#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "platform/common/token_blob.h"
#include "platform/win32/win_error.h"

namespace mirla::win32 {
namespace {

constexpr const wchar_t* kTargetName = L"Mirla/tokens";
constexpr const wchar_t* kUserName = L"service";
constexpr const wchar_t* kComment = L"Mirla aanmelding";
// The blob limit of a credential since Windows 7 (five times the 512 bytes of Windows XP, which is what
// mingw-w64's wincred.h still gives as CRED_MAX_CREDENTIAL_BLOB_SIZE); longer pairs go into parts.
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

// The blob of credential `target`: none with `code` ERROR_NOT_FOUND when it is not there, or another code.
std::optional<std::string> read_blob(const std::wstring& target, DWORD& code) {
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        code = GetLastError();
        return std::nullopt;
    }
    const CredentialHandle credential(raw);
    std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                     credential->CredentialBlobSize);
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    return blob;
}

bool write_blob(const std::wstring& target, std::string_view blob) {
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target.c_str());
    credential.Comment = const_cast<wchar_t*>(kComment);
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()));
    // Local to this machine: a roaming profile would carry the tokens to other machines.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = const_cast<wchar_t*>(kUserName);
    return CredWriteW(&credential, 0) != 0;
}

// A pair too long for one credential lives in parts, target/<set>/<n>, and the credential `target` holds
// only which set and how many parts. Writing that small credential is the one step that switches from the
// old pair to the new one, so a reader never joins parts of two pairs.
struct PartList {
    std::wstring set;
    std::size_t count = 0;
};

std::string part_list_blob(const PartList& list) {
    return nlohmann::json{{"mirla_parts", list.count}, {"set", narrow(list.set)}}.dump();
}

std::optional<PartList> parse_part_list(const std::string& blob) {
    const auto json = nlohmann::json::parse(blob, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return std::nullopt;
    const auto count = json.find("mirla_parts");
    const auto set = json.find("set");
    if (count == json.end() || !count->is_number_unsigned() || set == json.end() || !set->is_string())
        return std::nullopt;
    return PartList{widen(set->get<std::string>()), count->get<std::size_t>()};
}

std::wstring part_name(const std::wstring& target, const std::wstring& set, std::size_t n) {
    return target + L"/" + set + L"/" + std::to_wstring(n);
}

// Deletes every part credential under `target` except those of `keep`. Best effort: a leftover part
// holds no pair that any reader would join.
void delete_parts(const std::wstring& target, const std::wstring& keep) {
    const std::wstring filter = target + L"/*";
    const std::wstring kept_prefix = keep.empty() ? std::wstring() : target + L"/" + keep + L"/";
    DWORD count = 0;
    CREDENTIALW** raw = nullptr;
    if (!CredEnumerateW(filter.c_str(), 0, &count, &raw)) return;
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < count; ++i) {
        const std::wstring name = raw[i]->TargetName ? raw[i]->TargetName : L"";
        if (raw[i]->Type == CRED_TYPE_GENERIC && (kept_prefix.empty() || name.rfind(kept_prefix, 0) != 0))
            names.push_back(name);
    }
    CredFree(raw);
    for (const auto& name : names) CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0);
}

// The parts of a set that never became the stored pair; the old pair still stands.
void delete_set(const std::wstring& target, const PartList& list) {
    for (std::size_t n = 0; n < list.count; ++n)
        CredDeleteW(part_name(target, list.set, n).c_str(), CRED_TYPE_GENERIC, 0);
}

std::wstring new_set_name() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return std::to_wstring(static_cast<unsigned long long>(now.QuadPart)) + L"-" +
           std::to_wstring(GetCurrentProcessId());
}

}  // namespace

CredentialTokenStore::CredentialTokenStore(std::wstring target) : target_(std::move(target)) {}

bool CredentialTokenStore::read(TokenPair& pair, std::string& error) {
    pair = {};
    DWORD code = 0;
    std::optional<std::string> head = read_blob(target_, code);
    if (!head) {
        if (code == ERROR_NOT_FOUND) return true;
        error = describe("read", code);
        return false;
    }
    const Secret first(std::move(*head));
    std::string joined;
    if (const auto list = parse_part_list(first.bytes())) {
        for (std::size_t n = 0; n < list->count; ++n) {
            std::optional<std::string> part = read_blob(part_name(target_, list->set, n), code);
            if (!part) {
                error = describe("read", code) + " (part " + std::to_string(n + 1) + " of " +
                        std::to_string(list->count) + ")";
                return false;
            }
            const Secret piece(std::move(*part));
            joined += piece.bytes();
        }
    } else {
        joined = first.bytes();
    }
    const Secret blob(std::move(joined));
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
    if (blob.bytes().size() <= kMaxBlobBytes) {
        if (!write_blob(target_, blob.bytes())) {
            error = describe("write", GetLastError());
            return false;
        }
        delete_parts(target_, L"");
        return true;
    }
    const PartList list{new_set_name(), (blob.bytes().size() + kMaxBlobBytes - 1) / kMaxBlobBytes};
    for (std::size_t n = 0; n < list.count; ++n) {
        const std::string_view piece =
            std::string_view(blob.bytes()).substr(n * kMaxBlobBytes, kMaxBlobBytes);
        if (!write_blob(part_name(target_, list.set, n), piece)) {
            error = describe("write", GetLastError()) + " (part " + std::to_string(n + 1) + " of " +
                    std::to_string(list.count) + ")";
            delete_set(target_, {list.set, n});
            return false;
        }
    }
    if (!write_blob(target_, part_list_blob(list))) {
        error = describe("write", GetLastError());
        delete_set(target_, list);
        return false;
    }
    delete_parts(target_, list.set);
    return true;
}

bool CredentialTokenStore::clear(std::string& error) {
    if (!CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD code = GetLastError();
        // Removing a credential that is not there is no failure.
        if (code != ERROR_NOT_FOUND) {
            error = describe("delete", code);
            return false;
        }
    }
    delete_parts(target_, L"");
    return true;
}

}  // namespace mirla::win32

namespace mirla {

std::unique_ptr<TokenStore> make_token_store() {
    return std::make_unique<win32::CredentialTokenStore>(win32::kTargetName);
}

}  // namespace mirla
