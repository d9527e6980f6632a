/*
 * Finds the home directory: a non-empty HOME first, then the user's passwd entry, then the current
 * directory.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace mirla {

std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return std::filesystem::current_path();
}

}  // namespace mirla
