/*
 * Checks the rules of FieldProbes on made-up elements, without an accessibility bus. A test fills
 * a FakeElement and puts it in a FakeClient as a template; the probes ask that client for the
 * focus, get a fresh copy wrapped as an Element, and the static probes then question that wrapper.
 * Failures are switches that throw std::runtime_error, which shows where a probe absorbs a failure
 * and where it passes it on. The client has to outlive the probes, and changing its template
 * between two queries acts as a change of focus.
 */
#include "readback/field_probes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace mirla {
namespace {

// An element whose every answer the test sets; a query marked as failing throws.
struct FakeElement final : UiElement {
    // This type is neither an Edit nor a Document, so an element left at its defaults falls under
    // the rule for other types and counts as not editable.
    std::string type = "TextControl";
    std::optional<bool> read_only;  // none: no Value pattern
    std::optional<std::string> value_text;
    std::optional<std::uint32_t> state;  // none: no LegacyIAccessible pattern
    std::optional<std::string> text;     // none: no Text pattern
    bool password = false;
    // value_fails covers both questions to the Value pattern, the content and the read-only flag;
    // text_fails likewise covers the text and its extent.
    bool type_fails = false, value_fails = false, legacy_fails = false, text_fails = false;
    bool password_fails = false, password_direct_fails = false, name_fails = false;
    std::string id, label;
    std::uint64_t window = 0;
    // Copying the element copies these two pointers, so what happens to a copy inside the probes
    // still reaches the test's own variables.
    std::size_t* asked_chars = nullptr;
    std::thread::id* destroyed_on = nullptr;

    // Every copy that carries the pointer writes here, the client's template included, so a test
    // must look at the value before the client goes.
    ~FakeElement() override {
        if (destroyed_on) *destroyed_on = std::this_thread::get_id();
    }
    static void fail_if(bool fails) {
        if (fails) throw std::runtime_error("element gone");
    }
    // The comma runs the check first and then gives the value, so a failing query throws before
    // anything is returned.
    std::string control_type_name() override { return fail_if(type_fails), type; }
    std::string automation_id() override { return id; }
    std::string name() override { return fail_if(name_fails), label; }
    std::uint64_t native_window_handle() override { return window; }
    std::optional<bool> value_is_read_only() override { return fail_if(value_fails), read_only; }
    std::optional<std::string> value() override { return fail_if(value_fails), value_text; }
    std::optional<std::uint32_t> legacy_state() override { return fail_if(legacy_fails), state; }
    std::optional<std::string> document_text(std::size_t max_chars) override {
        // Noted before the possible failure, so the requested limit is known for a failing read
        // too.
        if (asked_chars) *asked_chars = max_chars;
        fail_if(text_fails);
        return text;
    }
    std::optional<TextExtent> text_extent() override {
        fail_if(text_fails);
        return text ? std::optional<TextExtent>(TextExtent{text->size(), std::nullopt, 0}) : std::nullopt;
    }
    bool is_password() override { return fail_if(password_fails), password; }
    bool is_password_direct() override { return fail_if(password_direct_fails), password; }
};

// Hands out copies of one template element, or none, or fails.
struct FakeClient final : UiAutomationClient {
    std::optional<FakeElement> focused;
    bool fails = false;
    std::unique_ptr<UiElement> focused_element() override {
        if (fails) throw std::runtime_error("no answer");
        if (!focused) return nullptr;
        // Each query gives a new object, so equal keys from two queries must come from what the
        // elements say and not from their identity.
        return std::make_unique<FakeElement>(*focused);
    }
};

// Starts from the defaults, so a table row names only what differs from them.
FakeElement with(auto&& change) {
    FakeElement element;
    change(element);
    return element;
}

// An Edit is decided by its type alone. Any other type counts as editable if its Value pattern is
// writable, and a Document can still qualify through its legacy state: 64 | 4 = 68 has the
// read-only bit and gives false, 4 lacks it and gives true. An unreadable focus or type gives
// true, whereas a successful query that finds no focus gives false.
TEST(FieldProbes, EditableFlagFollowsTheRulesInOrder) {
    struct Row {
        const char* situation;
        std::optional<FakeElement> focused;
        bool client_fails;
        bool editable;
    };
    const Row rows[] = {
        {"read-only Edit: the Edit test comes first",
         with([](FakeElement& e) { e.type = "EditControl", e.read_only = true; }), false, true},
        {"other type, Value not read-only", with([](FakeElement& e) { e.read_only = false; }), false, true},
        {"other type, Value read-only", with([](FakeElement& e) { e.read_only = true; }), false, false},
        {"other type, no Value pattern", FakeElement{}, false, false},
        {"Value pattern fails, no Document", with([](FakeElement& e) { e.value_fails = true; }), false,
         false},
        {"Document with the read-only bit",
         with([](FakeElement& e) { e.type = "DocumentControl", e.state = 64 | 4; }), false, false},
        {"Document without the read-only bit",
         with([](FakeElement& e) { e.type = "DocumentControl", e.state = 4; }), false, true},
        {"Document without LegacyIAccessible", with([](FakeElement& e) { e.type = "DocumentControl"; }),
         false, false},
        {"Document whose state read fails",
         with([](FakeElement& e) { e.type = "DocumentControl", e.legacy_fails = true; }), false, false},
        {"Document with failing Value, state without the bit",
         with([](FakeElement& e) { e.type = "DocumentControl", e.value_fails = true, e.state = 0; }), false,
         true},
        {"nothing has the focus", std::nullopt, false, false},
        {"the focus cannot be queried", std::nullopt, true, true},
        {"the control type cannot be read", with([](FakeElement& e) { e.type_fails = true; }), false, true},
    };
    for (const Row& row : rows) {
        FakeClient client;
        client.focused = row.focused;
        client.fails = row.client_fails;
        FieldProbes probes(&client);
        EXPECT_EQ(probes.focused_is_editable(), row.editable) << row.situation;
    }
}

// A null client is allowed. The flag then answers as it does for a failed query, and the focus
// query gives an empty element instead of throwing.
TEST(FieldProbes, WithoutAccessibilityTheFlagStaysSetAndNothingIsFocused) {
    FieldProbes probes(nullptr);
    EXPECT_TRUE(probes.focused_is_editable());
    EXPECT_FALSE(probes._focus_element().has_value());
}

// focused_is_editable turns the same failure into true; here it comes through, so that a caller
// can tell "no answer" from "nothing has the focus", which is an empty element.
TEST(FieldProbes, FocusedElementPassesQueryFailuresOn) {
    FakeClient client;
    client.fails = true;
    FieldProbes probes(&client);
    EXPECT_THROW(probes._focus_element(), std::runtime_error);
    client.fails = false;
    EXPECT_FALSE(probes._focus_element().has_value());
}

TEST(FieldProbes, KeysAreEqualForTheSameFieldAndDifferOtherwise) {
    FakeClient client;
    client.focused = with([](FakeElement& e) { e.type = "EditControl", e.window = 0x1234; });
    FieldProbes probes(&client);
    const auto first = FieldProbes::_veld_sleutel(probes._focus_element());
    const auto again = FieldProbes::_veld_sleutel(probes._focus_element());
    ASSERT_FALSE(first.is_none());
    EXPECT_EQ(first, again);
    // Pins what the key consists of: type, automation id, name and window handle, in that order.
    EXPECT_EQ(first, Terugleesdetectie::Veldsleutel::van(FieldKey{"EditControl", "", "", 0x1234}));

    // Each lambda has a type of its own; the plus turns them into function pointers of one type,
    // which the braced list needs.
    for (auto change :
         {+[](FakeElement& e) { e.id = "x"; }, +[](FakeElement& e) { e.label = "Aan"; },
          +[](FakeElement& e) { e.window = 7; }, +[](FakeElement& e) { e.type = "DocumentControl"; }}) {
        // `change` runs last so that it can override the type and window set before it; each
        // variant then differs from the first field in exactly one part.
        client.focused = with([&](FakeElement& e) { e.type = "EditControl", e.window = 0x1234, change(e); });
        EXPECT_FALSE(FieldProbes::_veld_sleutel(probes._focus_element()) == first);
    }
    // A part that cannot be read gives no key at all, since a key with a gap could equal that of
    // another field.
    client.focused = with([](FakeElement& e) { e.name_fails = true; });
    EXPECT_TRUE(FieldProbes::_veld_sleutel(probes._focus_element()).is_none());
    EXPECT_TRUE(FieldProbes::_veld_sleutel(Terugleesdetectie::Element{}).is_none());
}

// If the first question fails, the direct one decides, so a password field is still recognised.
// When both fail the exception reaches the caller, who would otherwise take "unknown" for "no
// password".
TEST(FieldProbes, PasswordAskedTwiceThenFailure) {
    FakeClient client;
    FieldProbes probes(&client);
    client.focused = with([](FakeElement& e) { e.password = true, e.password_fails = true; });
    EXPECT_TRUE(FieldProbes::_is_wachtwoordveld(probes._focus_element()));
    client.focused = with([](FakeElement& e) { e.password_fails = true; });
    EXPECT_FALSE(FieldProbes::_is_wachtwoordveld(probes._focus_element()));
    client.focused = with([](FakeElement& e) { e.password_fails = true, e.password_direct_fails = true; });
    EXPECT_THROW(FieldProbes::_is_wachtwoordveld(probes._focus_element()), std::runtime_error);
}

// A Value that is empty or fails gives way to the Text pattern. Empty text is still an answer, "",
// and differs from no content, which is what remains when there is no pattern or the Text read
// fails.
TEST(FieldProbes, ReadingPrefersValueThenTextWithOneCharacterOverTheLimit) {
    struct Row {
        const char* situation;
        FakeElement element;
        std::optional<std::string> content;
    };
    const Row rows[] = {
        {"Value present", with([](FakeElement& e) { e.value_text = "waarde", e.text = "tekst"; }), "waarde"},
        {"Value empty, Text present", with([](FakeElement& e) { e.value_text = "", e.text = "tekst"; }),
         "tekst"},
        {"Value fails, Text present", with([](FakeElement& e) { e.value_fails = true, e.text = "tekst"; }),
         "tekst"},
        {"Text present but empty", with([](FakeElement& e) { e.text = ""; }), ""},
        {"neither pattern", FakeElement{}, std::nullopt},
        {"Text read fails", with([](FakeElement& e) { e.text_fails = true; }), std::nullopt},
    };
    std::size_t asked = 0;
    FakeClient client;
    FieldProbes probes(&client);
    for (const Row& row : rows) {
        asked = 0;
        client.focused = row.element;
        client.focused->asked_chars = &asked;
        EXPECT_EQ(FieldProbes::_lees_veld(probes._focus_element()), row.content) << row.situation;
        // Only rows whose content came from the Text pattern check the limit; in the first row
        // "waarde" differs from "tekst", so it is left out. Asking for one character more lets a
        // text over MAX_VELDTEKST show up as too long instead of as exactly full.
        if (row.content && row.content == row.element.text) {
            EXPECT_EQ(asked, MAX_VELDTEKST + 1) << row.situation;
        }
    }
}

TEST(FieldProbes, AnElementDroppedOnAnotherThreadIsReleasedOnTheProbesThread) {
    std::thread::id destroyed_on;
    FakeClient client;
    client.focused = FakeElement{};
    // Set after the assignment, because the temporary assigned above would otherwise record its
    // own destruction.
    client.focused->destroyed_on = &destroyed_on;
    FieldProbes probes(&client);
    Terugleesdetectie::Element element = probes._focus_element();
    std::thread([moved = std::move(element)]() mutable { moved.reset(); }).join();
    // A default thread id belongs to no thread, so equality means that the destructor has not run
    // yet: the drop only set the element aside. The join before it makes reading the variable free
    // of a race.
    EXPECT_EQ(destroyed_on, std::thread::id{}) << "released on the dropping thread";
    // Runs the postponed destruction on the calling thread, here the one that made the probes.
    probes.release_dropped();
    EXPECT_EQ(destroyed_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace mirla
