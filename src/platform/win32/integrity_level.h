#pragma once
#include <windows.h>

#include <optional>

namespace mirla::win32 {

// A process's mandatory integrity level (SECURITY_MANDATORY_MEDIUM_RID, ..._HIGH_RID, ...). User
// Interface Privilege Isolation drops synthetic input aimed at a window of a higher level, without an
// error, unless the sender has UI access.
struct InputRights {
    DWORD integrity_level = 0;
    bool ui_access = false;
};

// Whether input synthesised with `sender`'s rights is dropped on its way to a process of `target_level`.
// A target whose level could not be read is tried: the count of delivered events tells afterwards.
bool input_is_blocked(const InputRights& sender, std::optional<DWORD> target_level);

// This process's rights; none when its token cannot be read.
std::optional<InputRights> own_input_rights();

// The integrity level of the process that owns the foreground window; none when there is no such
// window or its process refuses the query.
std::optional<DWORD> foreground_integrity_level();

}  // namespace mirla::win32
