// Pins the vtable slot of every UI Automation method the probes call: a call through our declaration
// must land in the slot that Microsoft's interface definition gives that method.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "platform/win32/uia_interfaces.h"

namespace mirla::uia {
namespace {

// The highest slot expected below is 36, so indices 0 to 39 cover the table; a row for a method at
// slot 40 or beyond needs a larger value, or its call would read past the end.
constexpr int SLOTS = 40;

// Stands in for a COM object: its first word points at a table whose slot i records i when called.
struct SlotRecorder {
    // Has to stay the first member, because a virtual call takes the object's first word as the
    // table's address.
    void* const* vtable;
    // No slot has index -1, so a recorder that was never called cannot match an expected slot.
    int called = -1;
};

template <int I>
HRESULT STDMETHODCALLTYPE record_slot(void* self, void*, void*, void*) {
    static_cast<SlotRecorder*>(self)->called = I;
    return S_OK;
}

template <int... I>
constexpr std::array<void*, sizeof...(I)> slot_table(std::integer_sequence<int, I...>) {
    return {reinterpret_cast<void*>(&record_slot<I>)...};
}

const std::array<void*, SLOTS> TABLE = slot_table(std::make_integer_sequence<int, SLOTS>{});

// Passes the recorder off as an Interface: the virtual call fetches its target from TABLE and
// enters record_slot with the recorder as self. `call` should make one virtual call, since a
// second would overwrite the first one's number.
template <class Interface>
int slot_of(const std::function<void(Interface*)>& call) {
    SlotRecorder recorder{TABLE.data()};
    call(reinterpret_cast<Interface*>(&recorder));
    return recorder.called;
}

TEST(UiaVtable, EveryCalledMethodSitsInItsDocumentedSlot) {
    BSTR text = nullptr;
    BOOL flag = FALSE;
    VARIANT variant;
    int id = 0;
    DWORD state = 0;
    UIA_HWND handle = nullptr;
    void* out = nullptr;
    struct Row {
        const char* method;
        int slot;
        int measured;
    };
    // Slots count from 0 and include the three inherited IUnknown methods, so Release is 2 even
    // through IUIAutomationElement. The calls run while this array is initialised, and nothing is
    // written through their out pointers.
    const Row rows[] = {
        {"IUIAutomation::GetFocusedElement", 8, slot_of<IUIAutomation>([&](auto* i) {
             i->GetFocusedElement(reinterpret_cast<IUIAutomationElement**>(&out));
         })},
        {"IUIAutomationElement::GetCurrentPropertyValue", 10, slot_of<IUIAutomationElement>([&](auto* e) {
             e->GetCurrentPropertyValue(UIA_IsPasswordPropertyId, &variant);
         })},
        {"IUIAutomationElement::GetCurrentPatternAs", 14, slot_of<IUIAutomationElement>([&](auto* e) {
             e->GetCurrentPatternAs(UIA_ValuePatternId, IID_IUIAutomationValuePattern, &out);
         })},
        {"IUIAutomationElement::get_CurrentControlType", 21,
         slot_of<IUIAutomationElement>([&](auto* e) { e->get_CurrentControlType(&id); })},
        {"IUIAutomationElement::get_CurrentName", 23,
         slot_of<IUIAutomationElement>([&](auto* e) { e->get_CurrentName(&text); })},
        {"IUIAutomationElement::get_CurrentAutomationId", 29,
         slot_of<IUIAutomationElement>([&](auto* e) { e->get_CurrentAutomationId(&text); })},
        {"IUIAutomationElement::get_CurrentIsPassword", 35,
         slot_of<IUIAutomationElement>([&](auto* e) { e->get_CurrentIsPassword(&flag); })},
        {"IUIAutomationElement::get_CurrentNativeWindowHandle", 36,
         slot_of<IUIAutomationElement>([&](auto* e) { e->get_CurrentNativeWindowHandle(&handle); })},
        {"IUIAutomationValuePattern::get_CurrentValue", 4,
         slot_of<IUIAutomationValuePattern>([&](auto* v) { v->get_CurrentValue(&text); })},
        {"IUIAutomationValuePattern::get_CurrentIsReadOnly", 5,
         slot_of<IUIAutomationValuePattern>([&](auto* v) { v->get_CurrentIsReadOnly(&flag); })},
        {"IUIAutomationTextPattern::get_DocumentRange", 7, slot_of<IUIAutomationTextPattern>([&](auto* t) {
             t->get_DocumentRange(reinterpret_cast<IUIAutomationTextRange**>(&out));
         })},
        {"IUIAutomationTextRange::GetText", 12,
         slot_of<IUIAutomationTextRange>([&](auto* r) { r->GetText(20001, &text); })},
        {"IUIAutomationLegacyIAccessiblePattern::get_CurrentState", 11,
         slot_of<IUIAutomationLegacyIAccessiblePattern>([&](auto* l) { l->get_CurrentState(&state); })},
        {"IUnknown::Release", 2, slot_of<IUIAutomationElement>([&](auto* e) { e->Release(); })},
    };
    // EXPECT rather than ASSERT, so one wrong slot does not hide the others.
    for (const Row& row : rows) EXPECT_EQ(row.measured, row.slot) << row.method;
}

}  // namespace
}  // namespace mirla::uia
