#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace mirla {

// Replaces `target` by a file holding exactly `bytes`: written beside it first and then moved over it, so
// an interrupted write leaves the old file whole. The file beside it is `target` + ".tmp": callers
// serialise their writes to one target with their own lock. False and `error` set on failure; `target`
// untouched then.
bool replace_file(const std::filesystem::path& target, std::string_view bytes, std::string& error);

}  // namespace mirla
