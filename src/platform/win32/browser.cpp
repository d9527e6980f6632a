#include "platform/browser.h"

#include <windows.h>
// windows.h first: the two below rely on its types.
#include <objbase.h>
#include <shellapi.h>

#include "platform/win32/web_url.h"
#include "platform/win32/win_error.h"

namespace mirla {
namespace {

// COM for this thread for the length of one call: the shell may hand the URL to a handler that is a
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
    if (!win32::is_web_url(url)) {
        error = "geen http- of https-adres";
        return false;
    }
    ComForThisThread com;
    const std::wstring wide = win32::widen(url);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    // The calling thread often ends right after this call; without NOASYNC the shell may still be
    // handing the URL over on it. NO_UI: a failure comes back here instead of as a dialog.
    request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    request.lpVerb = L"open";
    request.lpFile = wide.c_str();
    request.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&request)) return true;
    error = win32::error_text(GetLastError());
    return false;
}

}  // namespace mirla
