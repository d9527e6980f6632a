#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace mirla {

// Replaces `target` by a file holding exactly `bytes`: written beside it first, flushed to the disk and then
// moved over it, the move itself made durable too, so that neither an interrupted write nor a power cut
// leaves the old file half-written or empty. The file beside it is `target` + ".tmp": callers serialise
// their writes to one target with their own lock. False and `error` set to the system's message on
// failure; `target` untouched then. Never fails otherwise.
bool replace_file(const std::filesystem::path& target, std::string_view bytes, std::string& error);

}  // namespace mirla
