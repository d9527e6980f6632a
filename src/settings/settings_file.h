#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace mirla {

using Json = nlohmann::ordered_json;

// ~/.dictation.json, looked up on every call so that a test can point HOME elsewhere.
std::filesystem::path config_path();

// The settings file's object; an empty object when the file is missing, unreadable, not JSON or not an
// object. Takes the settings-file lock. Never fails.
Json _load_config();

// Merges `updates` (an object) into the settings file: present keys keep their place, new ones are
// appended in the given order. Takes the settings-file lock. Never fails; a failed write is logged.
void _save_cfg(const Json& updates);

// The exact bytes the settings file is written as: 2-space indent, CR LF, no final line end, UTF-8 as itself.
std::string settings_text(const Json& object);

}  // namespace mirla
