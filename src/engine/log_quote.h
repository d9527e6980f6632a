#pragma once
#include <string>

namespace mirla {

// `text` quoted for a log line: between single quotes, or double quotes when it holds a single quote and
// no double quote; a backslash doubled, the enclosing quote escaped, tab, line feed and carriage return
// as \t \n \r, every other character that is not printable (control, format, surrogate, private-use,
// unassigned, line and paragraph separators, spaces other than U+0020) as \xhh, \uhhhh or \Uhhhhhhhh;
// everything else, non-ASCII letters too, as itself. A byte that is not part of valid UTF-8 is written
// as \xhh of that byte. Never fails.
std::string quoted_for_log(const std::string& text);

// The recognised-text line: "[OK/" engine "/" output "] " and the quoted text.
std::string recognised_line(const std::string& engine, const std::string& output, const std::string& text);

}  // namespace mirla
