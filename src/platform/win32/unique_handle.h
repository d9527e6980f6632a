#pragma once
#include <windows.h>

#include <memory>

namespace mirla::win32 {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// A kernel handle (process, token, event) closed when it goes.
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace mirla::win32
