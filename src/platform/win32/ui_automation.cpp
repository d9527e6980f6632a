#include "platform/ui_automation.h"

#include <objbase.h>
#include <windows.h>

namespace mirla {
namespace {

// The class id of the UI Automation client object (CUIAutomation), as published by Microsoft. Written
// out here because mingw-w64's UI Automation headers do not compile as C++.
constexpr CLSID CLSID_UIAutomationClient = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};

}  // namespace

bool probe_ui_automation() {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IUnknown* client = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_UIAutomationClient, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        reinterpret_cast<void**>(&client));
    if (client) client->Release();
    if (SUCCEEDED(init)) CoUninitialize();
    return SUCCEEDED(hr);
}

}  // namespace mirla
