#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings_file.h"

namespace mirla {

inline constexpr std::size_t HISTORY_MAX = 200;

// ~/.dictation-history.jsonl, looked up on every call so that a test can point HOME elsewhere.
std::filesystem::path history_path();

// Every row of the history file in file order, oldest first. Blank lines are skipped; a missing or
// unreadable file, text that is not UTF-8 or any line that is not a JSON object gives the empty list.
// Takes the history mutex. Never fails and logs nothing.
std::vector<Json> _load_history();

// Appends {"ts": now, "app": app, "text": text} and keeps the newest HISTORY_MAX rows. An empty text
// writes nothing. A file that exists but cannot be read as history is left as it is. Takes the history
// mutex. Never fails; a failure is logged as "kon historie niet schrijven: ...".
void _append_history(const std::string& text, const std::string& app = "");

// Sets "text" of every row whose "ts" equals `ts` numerically and rewrites the file, all rows kept; the
// file is not written when no row matches. Takes the history mutex. Never fails; a failure is logged as
// "kon historie niet bijwerken: ...".
void _replace_history_text(double ts, const std::string& new_text);

}  // namespace mirla
