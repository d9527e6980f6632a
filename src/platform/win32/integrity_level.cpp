/*
 * Reads integrity levels from process tokens, to tell whether synthesised input would reach the
 * foreground window. Both lookups open a token through query_token() and read it with
 * token_integrity_level(); input_is_blocked() then compares the results.
 */
#include "platform/win32/integrity_level.h"

#include <vector>

#include "platform/win32/unique_handle.h"

namespace mirla::win32 {
namespace {

std::optional<DWORD> token_integrity_level(HANDLE token) {
    DWORD size = 0;
    // Called without a buffer, this fails by design and only fills in `size`. The buffer is then
    // rounded up to whole 8-byte units: 28 bytes take 4 units.
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size < sizeof(TOKEN_MANDATORY_LABEL)) return std::nullopt;
    // The label's SID follows the structure in the same buffer; aligned storage for both.
    std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) return std::nullopt;
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
    PSID sid = label->Label.Sid;
    if (!sid || !IsValidSid(sid)) return std::nullopt;
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    if (count == 0) return std::nullopt;
    // The level is the SID's last sub-authority: S-1-16-8192 gives 8192, the medium level.
    return *GetSidSubAuthority(sid, count - 1);
}

UniqueHandle query_token(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return nullptr;
    return UniqueHandle(token);
}

}  // namespace

bool input_is_blocked(const InputRights& sender, std::optional<DWORD> target_level) {
    // Equal levels pass: medium to medium is delivered, medium to high is blocked.
    return !sender.ui_access && target_level && *target_level > sender.integrity_level;
}

std::optional<InputRights> own_input_rights() {
    const UniqueHandle token = query_token(GetCurrentProcess());
    if (!token) return std::nullopt;
    const auto level = token_integrity_level(token.get());
    if (!level) return std::nullopt;
    DWORD ui_access = 0;
    DWORD size = 0;
    // When the query fails UI access counts as absent, so a higher target is then reported as
    // blocked.
    if (!GetTokenInformation(token.get(), TokenUIAccess, &ui_access, sizeof ui_access, &size)) ui_access = 0;
    return InputRights{*level, ui_access != 0};
}

std::optional<DWORD> foreground_integrity_level() {
    HWND window = GetForegroundWindow();
    if (!window) return std::nullopt;
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (process_id == 0) return std::nullopt;
    // The limited right is enough here and is granted for processes that refuse the full query
    // right.
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) return std::nullopt;
    const UniqueHandle token = query_token(process.get());
    if (!token) return std::nullopt;
    return token_integrity_level(token.get());
}

}  // namespace mirla::win32
