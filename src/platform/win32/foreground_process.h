#pragma once
#include <string>
#include <string_view>

namespace mirla::win32 {

// The executable file name of the process that owns the foreground window ("notepad.exe"), as UTF-8;
// empty when there is no foreground window or its process refuses the query. Never fails.
std::string foreground_process_name();

// The last component of a Windows path: the text after its last backslash or slash.
std::wstring_view file_name_of(std::wstring_view path);

}  // namespace mirla::win32
