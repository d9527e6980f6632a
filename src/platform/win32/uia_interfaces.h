/*
 * Lays out Windows' UI Automation COM interfaces as abstract C++ structs, so that a call through
 * them lands on the right vtable slot of the system's object. Calls run in a chain: IUIAutomation
 * gives the focused element, the element gives properties or a pattern object, and a text pattern
 * gives a range whose text can be read. Results come back through out parameters, success as an
 * HRESULT. By COM's rules the caller releases each interface pointer it receives, frees each BSTR
 * with SysFreeString and clears each VARIANT with VariantClear.
 */
#pragma once
// The few UI Automation client interfaces the field probes call, declared from Microsoft's published
// definitions (UIAutomationClient: interface IDs, method order, signatures). mingw-w64 ships none of them
// in a form C++ can use. Only the methods the probes call are typed; every other vtable slot is held by a
// placeholder named after the documented method, so that the slot numbers stay those of the real
// interfaces (pinned by tests/platform/win32/uia_vtable_test.cpp). Placeholders are never called.
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

namespace mirla::uia {

using PROPERTYID = int;
using PATTERNID = int;
using CONTROLTYPEID = int;
using UIA_HWND = void*;

// The class to create with CoCreateInstance, on a thread where COM is already initialised; the
// IIDs below name the interface to ask an object for.
inline constexpr CLSID CLSID_CUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// An IID has to belong to the struct its pointer is used as: the pointer comes back through a
// void**, so the compiler cannot catch a mismatch, and calls would go through another interface's
// slots.
inline constexpr IID IID_IUIAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
inline constexpr IID IID_IUIAutomationElement = {
    0xd22108aa, 0x8ac5, 0x49a5, {0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e}};
inline constexpr IID IID_IUIAutomationValuePattern = {
    0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};
inline constexpr IID IID_IUIAutomationTextPattern = {
    0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
inline constexpr IID IID_IUIAutomationTextRange = {
    0xa543cc6a, 0xf4ae, 0x494b, {0x82, 0x39, 0xc8, 0x14, 0x48, 0x11, 0x87, 0xa8}};
inline constexpr IID IID_IUIAutomationLegacyIAccessiblePattern = {
    0x828055ad, 0x355b, 0x4435, {0x86, 0xd5, 0x3b, 0x51, 0xc1, 0x4a, 0x9b, 0x1b}};

// A pattern ID goes to GetCurrentPatternAs together with the IID of the same pattern, for instance
// 10014 with IID_IUIAutomationTextPattern.
inline constexpr PATTERNID UIA_ValuePatternId = 10002;
inline constexpr PATTERNID UIA_TextPatternId = 10014;
inline constexpr PATTERNID UIA_LegacyIAccessiblePatternId = 10018;
// Read through GetCurrentPropertyValue, this arrives as a VT_BOOL, in which true is -1 and not 1,
// so compare with VARIANT_FALSE.
inline constexpr PROPERTYID UIA_IsPasswordPropertyId = 30019;
inline constexpr CONTROLTYPEID UIA_ButtonControlTypeId = 50000;
inline constexpr CONTROLTYPEID UIA_EditControlTypeId = 50004;
inline constexpr CONTROLTYPEID UIA_DocumentControlTypeId = 50030;

// A vtable slot the probes never call.
#define MIRLA_UIA_UNUSED(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

// IUnknown's QueryInterface, AddRef and Release fill slots 0 to 2, so the first method here is 3
// and GetText, after nine placeholders, is 12. Position decides the slot: removing or moving a
// placeholder would send the calls after it to the wrong method. Nothing needs declaring beyond
// the last method used, since the object brings its own vtable.
struct IUIAutomationTextRange : IUnknown {
    MIRLA_UIA_UNUSED(Clone);                                                     // 3
    MIRLA_UIA_UNUSED(Compare);                                                   // 4
    MIRLA_UIA_UNUSED(CompareEndpoints);                                          // 5
    MIRLA_UIA_UNUSED(ExpandToEnclosingUnit);                                     // 6
    MIRLA_UIA_UNUSED(FindAttribute);                                             // 7
    MIRLA_UIA_UNUSED(FindText);                                                  // 8
    MIRLA_UIA_UNUSED(GetAttributeValue);                                         // 9
    MIRLA_UIA_UNUSED(GetBoundingRectangles);                                     // 10
    MIRLA_UIA_UNUSED(GetEnclosingElement);                                       // 11
    // maxLength bounds the text copied out, and -1 means no limit. The BSTR carries its own
    // length, so SysStringLen gives the size even when the text holds a null character.
    virtual HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* retVal) = 0;  // 12
};

struct IUIAutomationTextPattern : IUnknown {
    MIRLA_UIA_UNUSED(RangeFromPoint);                                                         // 3
    MIRLA_UIA_UNUSED(RangeFromChild);                                                         // 4
    MIRLA_UIA_UNUSED(GetSelection);                                                           // 5
    MIRLA_UIA_UNUSED(GetVisibleRanges);                                                       // 6
    // The range spans the whole document, so a bound on how much is read has to come from
    // GetText's maxLength.
    virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(IUIAutomationTextRange** range) = 0;  // 7
};

struct IUIAutomationValuePattern : IUnknown {
    MIRLA_UIA_UNUSED(SetValue);                                                 // 3
    virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* retVal) = 0;       // 4
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsReadOnly(BOOL* retVal) = 0;  // 5
};

struct IUIAutomationLegacyIAccessiblePattern : IUnknown {
    MIRLA_UIA_UNUSED(Select);                                                 // 3
    MIRLA_UIA_UNUSED(DoDefaultAction);                                        // 4
    MIRLA_UIA_UNUSED(SetValue);                                               // 5
    MIRLA_UIA_UNUSED(get_CurrentChildId);                                     // 6
    MIRLA_UIA_UNUSED(get_CurrentName);                                        // 7
    MIRLA_UIA_UNUSED(get_CurrentValue);                                       // 8
    MIRLA_UIA_UNUSED(get_CurrentDescription);                                 // 9
    MIRLA_UIA_UNUSED(get_CurrentRole);                                        // 10
    // Despite its prefix, pszState points to a number: a mask of state bits, to be tested with &.
    // Read-only is 0x40, so a state of 0x100040 (focusable and read-only) passes that test.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentState(DWORD* pszState) = 0;  // 11
};

struct IUIAutomationElement : IUnknown {
    MIRLA_UIA_UNUSED(SetFocus);             // 3
    MIRLA_UIA_UNUSED(GetRuntimeId);         // 4
    MIRLA_UIA_UNUSED(FindFirst);            // 5
    MIRLA_UIA_UNUSED(FindAll);              // 6
    MIRLA_UIA_UNUSED(FindFirstBuildCache);  // 7
    MIRLA_UIA_UNUSED(FindAllBuildCache);    // 8
    MIRLA_UIA_UNUSED(BuildUpdatedCache);    // 9
    // The type inside the VARIANT depends on propertyId, so its vt has to be checked before a
    // member is read.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID propertyId,
                                                              VARIANT* retVal) = 0;  // 10
    MIRLA_UIA_UNUSED(GetCurrentPropertyValueEx);                                     // 11
    MIRLA_UIA_UNUSED(GetCachedPropertyValue);                                        // 12
    MIRLA_UIA_UNUSED(GetCachedPropertyValueEx);                                      // 13
    // patternId picks the pattern and riid the interface it comes back as. The pointer stored in
    // patternObject carries a reference of its own, separate from the element's.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(PATTERNID patternId, REFIID riid,
                                                          void** patternObject) = 0;        // 14
    MIRLA_UIA_UNUSED(GetCachedPatternAs);                                                   // 15
    MIRLA_UIA_UNUSED(GetCurrentPattern);                                                    // 16
    MIRLA_UIA_UNUSED(GetCachedPattern);                                                     // 17
    MIRLA_UIA_UNUSED(GetCachedParent);                                                      // 18
    MIRLA_UIA_UNUSED(GetCachedChildren);                                                    // 19
    MIRLA_UIA_UNUSED(get_CurrentProcessId);                                                 // 20
    virtual HRESULT STDMETHODCALLTYPE get_CurrentControlType(CONTROLTYPEID* retVal) = 0;    // 21
    MIRLA_UIA_UNUSED(get_CurrentLocalizedControlType);                                      // 22
    virtual HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR* retVal) = 0;                    // 23
    MIRLA_UIA_UNUSED(get_CurrentAcceleratorKey);                                            // 24
    MIRLA_UIA_UNUSED(get_CurrentAccessKey);                                                 // 25
    MIRLA_UIA_UNUSED(get_CurrentHasKeyboardFocus);                                          // 26
    MIRLA_UIA_UNUSED(get_CurrentIsKeyboardFocusable);                                       // 27
    MIRLA_UIA_UNUSED(get_CurrentIsEnabled);                                                 // 28
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAutomationId(BSTR* retVal) = 0;            // 29
    MIRLA_UIA_UNUSED(get_CurrentClassName);                                                 // 30
    MIRLA_UIA_UNUSED(get_CurrentHelpText);                                                  // 31
    MIRLA_UIA_UNUSED(get_CurrentCulture);                                                   // 32
    MIRLA_UIA_UNUSED(get_CurrentIsControlElement);                                          // 33
    MIRLA_UIA_UNUSED(get_CurrentIsContentElement);                                          // 34
    // Gives the flag of UIA_IsPasswordPropertyId as a 32-bit BOOL, not as the 16-bit VARIANT_BOOL
    // a VARIANT holds.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL* retVal) = 0;              // 35
    virtual HRESULT STDMETHODCALLTYPE get_CurrentNativeWindowHandle(UIA_HWND* retVal) = 0;  // 36
};

// The start of the chain: five placeholders after IUnknown's three slots put GetFocusedElement at
// 8.
struct IUIAutomation : IUnknown {
    MIRLA_UIA_UNUSED(CompareElements);                                                        // 3
    MIRLA_UIA_UNUSED(CompareRuntimeIds);                                                      // 4
    MIRLA_UIA_UNUSED(GetRootElement);                                                         // 5
    MIRLA_UIA_UNUSED(ElementFromHandle);                                                      // 6
    MIRLA_UIA_UNUSED(ElementFromPoint);                                                       // 7
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** element) = 0;  // 8
};

#undef MIRLA_UIA_UNUSED

}  // namespace mirla::uia
