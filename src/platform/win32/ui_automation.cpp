/*
 * Reads the focused control through the COM interfaces of UI Automation. make_ui_automation_client
 * builds a client that joins the calling thread to the multithreaded apartment and creates the
 * automation object; focused_element then wraps what has the focus in a UiaElement, whose methods
 * query the element anew at each call. A failed HRESULT becomes an exception in check, while an
 * element that lacks the pattern asked for gives an empty optional. ComPtr and Bstr free what was
 * fetched when such an exception passes through, and text leaves here as UTF-8.
 */
#include "platform/ui_automation.h"

#include <algorithm>
#include <array>
#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/log.h"
#include "platform/win32/uia_interfaces.h"
#include "platform/win32/utf16_text.h"
#include "platform/win32/win_error.h"

namespace mirla {
namespace {

using namespace uia;

// Owns one reference of a COM interface.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    // The source is left null, so that the one reference is released once and not by both objects.
    ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // COM calls overwrite the pointer without releasing what it held, so an earlier reference is
    // dropped before the address is handed out.
    T** out() {
        reset();
        return &p_;
    }
    void** out_void() { return reinterpret_cast<void**>(out()); }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

  private:
    T* p_ = nullptr;
};

// Owns one BSTR.
class Bstr {
  public:
    Bstr() = default;
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    // Unlike ComPtr::out this frees nothing first, so a Bstr is to be filled by one call only; a
    // second would leak the first string.
    BSTR* out() { return &b_; }
    // A null BSTR counts as an empty string. The length comes from SysStringLen and not from a
    // terminator, so text with a null character inside is kept whole.
    std::wstring_view units() const {
        return b_ ? std::wstring_view(b_, SysStringLen(b_)) : std::wstring_view();
    }
    std::string utf8() const { return win32::narrow(std::wstring(units())); }

  private:
    BSTR b_ = nullptr;
};

// Throws on failure codes only; S_FALSE and other success codes pass. For E_FAIL from the name
// query the message reads "Name failed (0x80004005)".
void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        char code[16];
        wsprintfA(code, "%08lx", static_cast<unsigned long>(hr));
        throw std::runtime_error(std::string(what) + " failed (0x" + code + ")");
    }
}

// Non-localised names of the control types 50000 to 50040, in the order of their ids.
constexpr std::array<const char*, 41> CONTROL_TYPE_NAMES = {
    "ButtonControl",      "CalendarControl",    "CheckBoxControl",  "ComboBoxControl",
    "EditControl",        "HyperlinkControl",   "ImageControl",     "ListItemControl",
    "ListControl",        "MenuControl",        "MenuBarControl",   "MenuItemControl",
    "ProgressBarControl", "RadioButtonControl", "ScrollBarControl", "SliderControl",
    "SpinnerControl",     "StatusBarControl",   "TabControl",       "TabItemControl",
    "TextControl",        "ToolBarControl",     "ToolTipControl",   "TreeControl",
    "TreeItemControl",    "CustomControl",      "GroupControl",     "ThumbControl",
    "DataGridControl",    "DataItemControl",    "DocumentControl",  "SplitButtonControl",
    "WindowControl",      "PaneControl",        "HeaderControl",    "HeaderItemControl",
    "TableControl",       "TitleBarControl",    "SeparatorControl", "SemanticZoomControl",
    "AppBarControl"};

std::string control_type_name_of(CONTROLTYPEID id) {
    // The id's distance from the first one is the place in the table: 50004 gives 4,
    // "EditControl". An id past the table, such as 50041, becomes "Control50041", so a newer
    // control type still gets a distinct name.
    const int index = id - UIA_ButtonControlTypeId;
    if (index >= 0 && index < static_cast<int>(CONTROL_TYPE_NAMES.size()))
        return CONTROL_TYPE_NAMES[static_cast<std::size_t>(index)];
    return "Control" + std::to_string(id);
}

class UiaElement final : public UiElement {
  public:
    explicit UiaElement(ComPtr<IUIAutomationElement> element) : element_(std::move(element)) {}

    std::string control_type_name() override {
        CONTROLTYPEID id = 0;
        check(element_->get_CurrentControlType(&id), "ControlType");
        return control_type_name_of(id);
    }
    std::string automation_id() override {
        Bstr id;
        check(element_->get_CurrentAutomationId(id.out()), "AutomationId");
        return id.utf8();
    }
    std::string name() override {
        Bstr name;
        check(element_->get_CurrentName(name.out()), "Name");
        return name.utf8();
    }
    std::uint64_t native_window_handle() override {
        UIA_HWND handle = nullptr;
        check(element_->get_CurrentNativeWindowHandle(&handle), "NativeWindowHandle");
        // An element without a window of its own has a null handle, which comes out as 0.
        return reinterpret_cast<std::uintptr_t>(handle);
    }

    std::optional<bool> value_is_read_only() override {
        ComPtr<IUIAutomationValuePattern> value =
            pattern<IUIAutomationValuePattern>(UIA_ValuePatternId, IID_IUIAutomationValuePattern);
        // Empty means that the element has no Value pattern, which is something else than a value
        // that can be written.
        if (!value) return std::nullopt;
        BOOL read_only = FALSE;
        check(value->get_CurrentIsReadOnly(&read_only), "IsReadOnly");
        return read_only != FALSE;
    }
    std::optional<std::string> value() override {
        ComPtr<IUIAutomationValuePattern> value =
            pattern<IUIAutomationValuePattern>(UIA_ValuePatternId, IID_IUIAutomationValuePattern);
        if (!value) return std::nullopt;
        Bstr text;
        check(value->get_CurrentValue(text.out()), "Value");
        return text.utf8();
    }
    std::optional<std::uint32_t> legacy_state() override {
        ComPtr<IUIAutomationLegacyIAccessiblePattern> legacy = pattern<IUIAutomationLegacyIAccessiblePattern>(
            UIA_LegacyIAccessiblePatternId, IID_IUIAutomationLegacyIAccessiblePattern);
        if (!legacy) return std::nullopt;
        DWORD state = 0;
        check(legacy->get_CurrentState(&state), "State");
        return static_cast<std::uint32_t>(state);
    }
    std::optional<std::string> document_text(std::size_t max_chars) override {
        // GetText counts UTF-16 units; the limit counts characters, and a field of emoji holds two units
        // for each. Ask for enough units and cut at a whole character.
        Bstr content;
        // GetText takes an int, and a negative one asks for the whole text; the cap keeps a huge
        // limit from turning negative in the cast below.
        const std::size_t units = std::min<std::size_t>(win32::utf16_units_for(max_chars), INT_MAX);
        if (!document_units(static_cast<int>(units), content)) return std::nullopt;
        return win32::utf8_of_first_code_points(content.units(), max_chars);
    }

    // UI Automation gives a length only with the text: it is counted here and goes no further. The caret
    // needs TextPattern2, which older providers lack, so the count alone decides.
    std::optional<TextExtent> text_extent() override {
        // The Value pattern goes first, and the document is read only when that pattern is absent.
        // An empty value therefore counts as length 0 and does not lead on to the document.
        Bstr content;
        if (ComPtr<IUIAutomationValuePattern> value =
                pattern<IUIAutomationValuePattern>(UIA_ValuePatternId, IID_IUIAutomationValuePattern)) {
            check(value->get_CurrentValue(content.out()), "Value");
        } else if (!document_units(-1, content)) {
            return std::nullopt;
        }
        return TextExtent{win32::code_points_in(content.units()), std::nullopt, 0};
    }

    // The property query, as a VARIANT of type VT_BOOL.
    bool is_password() override {
        VARIANT value;
        VariantInit(&value);
        check(element_->GetCurrentPropertyValue(UIA_IsPasswordPropertyId, &value), "IsPassword");
        // Both answers are taken out before VariantClear, which resets the type to VT_EMPTY, and
        // the throw waits until after it so that the variant's contents are freed.
        const bool known = value.vt == VT_BOOL;
        const bool password = known && value.boolVal != VARIANT_FALSE;
        VariantClear(&value);
        // An answer of another type is an error rather than false, so the caller cannot mistake
        // "not known" for "no password field".
        if (!known) throw std::runtime_error("IsPassword is not a boolean");
        return password;
    }
    // Asks for the same property through the element's typed getter, which fills a BOOL and so
    // needs no check of a variant's type.
    bool is_password_direct() override {
        BOOL password = FALSE;
        check(element_->get_CurrentIsPassword(&password), "CurrentIsPassword");
        return password != FALSE;
    }

  private:
    // The first `max_units` UTF-16 units of the Text pattern's document (all of it for -1) into `content`;
    // false without the pattern.
    bool document_units(int max_units, Bstr& content) {
        ComPtr<IUIAutomationTextPattern> text =
            pattern<IUIAutomationTextPattern>(UIA_TextPatternId, IID_IUIAutomationTextPattern);
        if (!text) return false;
        ComPtr<IUIAutomationTextRange> range;
        check(text->get_DocumentRange(range.out()), "DocumentRange");
        // A call can succeed and still leave the pointer null, which check does not see; the next
        // line would dereference it.
        if (!range) throw std::runtime_error("DocumentRange gave nothing");
        check(range->GetText(max_units, content.out()), "GetText");
        return true;
    }

    // The pattern, or null when the element does not support it.
    template <class Pattern>
    ComPtr<Pattern> pattern(PATTERNID id, REFIID iid) {
        ComPtr<Pattern> result;
        // For an unsupported pattern the call succeeds with a null pointer, so check throws on
        // real failures only and callers test the result for null.
        check(element_->GetCurrentPatternAs(id, iid, result.out_void()), "GetCurrentPatternAs");
        return result;
    }

    ComPtr<IUIAutomationElement> element_;
};

// This thread's membership of the multithreaded apartment, for as long as the object lives.
class Apartment {
  public:
    // S_FALSE, for a thread that is already in this apartment, counts as joined and needs its own
    // CoUninitialize. When the thread belongs to an apartment of the other kind the call fails,
    // and the destructor must then not undo a membership that is not its own.
    Apartment() : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~Apartment() {
        if (joined_) CoUninitialize();
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

  private:
    const bool joined_;
};

// The UI Automation client in the focus watch thread's own apartment.
class UiaClient final : public UiAutomationClient {
  public:
    // Build and destroy the client on the same thread, since joining and leaving the apartment act
    // on the calling thread. If creation fails, the members already built are undone before the
    // exception reaches make_ui_automation_client.
    UiaClient() {
        check(CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                               automation_.out_void()),
              "CoCreateInstance(CUIAutomation)");
    }
    UiaClient(const UiaClient&) = delete;
    UiaClient& operator=(const UiaClient&) = delete;

    std::unique_ptr<UiElement> focused_element() override {
        ComPtr<IUIAutomationElement> element;
        check(automation_->GetFocusedElement(element.out()), "GetFocusedElement");
        // Success with a null pointer means that no element was given; the caller gets null and no
        // exception.
        if (!element) return nullptr;
        return std::make_unique<UiaElement>(std::move(element));
    }

  private:
    // Declared before automation_, so the thread joins the apartment before the object is created
    // and leaves it only after the object is released. Swapping the two would call Release after
    // CoUninitialize.
    Apartment apartment_;
    ComPtr<IUIAutomation> automation_;
};

}  // namespace

// Tests whether the automation object can be created, and keeps nothing. A failed CoInitializeEx
// does not decide the answer, because the thread may already be in another kind of apartment where
// creation works; it only means that there is nothing to uninitialise.
bool probe_ui_automation() {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IUnknown* client = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        reinterpret_cast<void**>(&client));
    // The release comes before CoUninitialize, while the apartment still exists.
    if (client) client->Release();
    if (SUCCEEDED(init)) CoUninitialize();
    return SUCCEEDED(hr);
}

// A failure to create the client is logged and gives null, so callers must test the result before
// using it.
std::unique_ptr<UiAutomationClient> make_ui_automation_client() {
    try {
        return std::make_unique<UiaClient>();
    } catch (const std::exception& error) {
        log_line(std::string("[!] UI Automation: ") + error.what());
        return nullptr;
    }
}

}  // namespace mirla
