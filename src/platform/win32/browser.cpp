#include "platform/browser.h"

#include <windows.h>
// windows.h first: the two below rely on its types.
#include <objbase.h>
#include <shellapi.h>

#include "platform/win32/win_error.h"

namespace mirla {
namespace {

// COM for this thread for the length of one call: ShellExecuteW may hand the URL to a handler that is a
// COM object, and the calling thread is often a fresh worker that never initialised COM.
class ComForThisThread {
  public:
    ComForThisThread()
        : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComForThisThread() {
        if (ok_) CoUninitialize();
    }
    ComForThisThread(const ComForThisThread&) = delete;
    ComForThisThread& operator=(const ComForThisThread&) = delete;

  private:
    bool ok_;
};

}  // namespace

bool open_in_browser(const std::string& url, std::string& error) {
    ComForThisThread com;
    const std::wstring wide = win32::widen(url);
    const auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values of 32 and below are error codes, the documented way this call reports failure.
    if (rc > 32) return true;
    error = win32::error_text(static_cast<DWORD>(rc == SE_ERR_NOASSOC ? ERROR_NO_ASSOCIATION : rc));
    return false;
}

}  // namespace mirla
