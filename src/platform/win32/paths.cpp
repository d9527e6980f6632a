/*
 * Finds the home directory in USERPROFILE, or takes the current directory when that is unset or
 * empty.
 */
#include "platform/paths.h"

#include <cstdlib>

namespace mirla {

std::filesystem::path home_dir() {
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return profile;
    return std::filesystem::current_path();
}

}  // namespace mirla
