// Whether a dictation arrived, from a field's length and caret as a fake element gives them over time.
#include "readback/arrival_check.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace mirla {
namespace {

using namespace std::chrono_literals;

// What the focused field answers at each ask, the last answer repeating; counts the asks for its extent.
struct Field {
    std::string id = "veld";
    std::vector<std::optional<TextExtent>> extents;
    bool password = false;
    bool password_unknown = false;
    // Raised by each text_extent call, also one that answers nullopt, and shared by all elements
    // made on this field.
    std::size_t asked = 0;
};

// The two calls that would give the field's content throw, so a check that read the text instead
// of its length and caret would not pass unnoticed. Elements only refer to the Field: it must
// outlive them, and a change to it shows in elements made earlier.
struct FieldElement final : UiElement {
    explicit FieldElement(Field& f) : field(f) {}
    std::string control_type_name() override { return "EditControl"; }
    std::string automation_id() override { return field.id; }
    std::string name() override { return ""; }
    // The same for each element, as are the type and the name, so the tests make a different field
    // by changing the automation id alone.
    std::uint64_t native_window_handle() override { return 7; }
    std::optional<bool> value_is_read_only() override { return false; }
    std::optional<std::string> value() override { throw std::logic_error("content read"); }
    std::optional<std::uint32_t> legacy_state() override { return std::nullopt; }
    std::optional<std::string> document_text(std::size_t) override { throw std::logic_error("content read"); }
    std::optional<TextExtent> text_extent() override {
        // With three extents, four asks give entries 0, 1, 2 and 2. The list must hold at least
        // one entry, because size() - 1 wraps round on an empty one.
        const std::size_t at = std::min(field.asked++, field.extents.size() - 1);
        if (!field.extents[at]) return std::nullopt;
        return field.extents[at];
    }
    bool is_password() override {
        if (field.password_unknown) throw std::runtime_error("no answer");
        return field.password;
    }
    bool is_password_direct() override { return is_password(); }
    Field& field;
};

TextExtent chars(std::size_t n, std::optional<std::size_t> caret = std::nullopt, std::size_t selected = 0) {
    return {n, caret, selected};
}

// The rows fit two ways of arriving. The length may reach the old length less the selection plus
// the insertion: 10 characters with 3 selected and 5 inserted must become 12, so 11 is too few. Or
// the caret may move on by the whole insertion: from 2 to 7 counts for 5 characters, from 2 to 6
// does not.
TEST(ArrivalCheck, TheFieldMustGrowOrItsCaretMoveByTheWholeText) {
    const struct {
        const char* why;
        TextExtent before, after;
        std::size_t inserted;
        bool arrived;
    } cases[] = {
        {"grew by the text", chars(10), chars(15), 5, true},
        {"grew by more (an automatic completion)", chars(10), chars(17), 5, true},
        {"grew by less", chars(10), chars(14), 5, false},
        {"unchanged", chars(10, 10), chars(10, 10), 5, false},
        {"replaced a selection: the caret moved on", chars(10, 2), chars(12, 7), 5, true},
        {"caret moved by less and no growth", chars(10, 2), chars(10, 6), 5, false},
        {"no caret after: the count alone", chars(10, 2), chars(12), 5, false},
        {"an empty field took it", chars(0, 0), chars(5, 5), 5, true},
        {"replaced a selection of 3, caret at its end", chars(10, 8, 3), chars(12, 10), 5, true},
        {"replaced a selection of 3, no caret", chars(10, std::nullopt, 3), chars(12), 5, true},
        {"a selection of 3 and nothing came", chars(10, 8, 3), chars(10, 8), 5, false},
        {"a selection of 3 and part of the text came", chars(10, 8, 3), chars(11, 9), 5, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_arrived(c.before, c.after, c.inserted), c.arrived) << c.why;
    }
}

TEST(ArrivalCheck, PollsUntilTheTextShowsAndAnswersUnknownForAnotherOrNoField) {
    const struct {
        const char* why;
        std::vector<std::optional<TextExtent>> later;  // after the sample
        std::string later_id;
        Arrival expected;
        // A lower bound, as the number of polls depends on the machine. It is 0 where the focus
        // has moved, since that can be decided without asking for an extent.
        std::size_t min_asks;
    } cases[] = {
        {"at once", {chars(9)}, "veld", Arrival::arrived, 1},
        {"after three asks", {chars(4), chars(4), chars(9)}, "veld", Arrival::arrived, 3},
        {"never", {chars(4)}, "veld", Arrival::missing, 5},
        {"part of it", {chars(6)}, "veld", Arrival::missing, 5},
        {"the focus went elsewhere", {chars(4)}, "ander", Arrival::unknown, 0},
        {"the field stopped offering its text", {std::nullopt}, "veld", Arrival::unknown, 1},
    };
    for (const auto& c : cases) {
        Field field;
        // The sample is 4 characters long and 5 are inserted, so 9 means arrived, while 6 stays
        // missing however long the wait.
        field.extents = {chars(4)};
        FieldElement first(field);
        const std::optional<FieldSample> before = sample_field(first);
        ASSERT_TRUE(before) << c.why;
        field.extents = c.later;
        // sample_field has already asked once; from zero, the count covers await_arrival alone.
        field.asked = 0;
        field.id = c.later_id;
        // The lambda stands for looking up the focus and gives a new element at each call, all of
        // them on the same field. A wait of 200ms in steps of 20ms leaves ample room for the five
        // asks that the missing cases demand.
        const Arrival got =
            await_arrival(*before, 5, [&] { return std::make_unique<FieldElement>(field); }, {200ms, 20ms});
        EXPECT_EQ(got, c.expected) << c.why;
        EXPECT_GE(field.asked, c.min_asks) << c.why;
    }
}

TEST(ArrivalCheck, APasswordFieldOrOneThatMightBeIsNeverAskedForItsText) {
    // The first pass has a field that says it is a password field, the second one whose
    // is_password throws. Not knowing must count as a password.
    for (const bool unknown : {false, true}) {
        Field field;
        field.extents = {chars(4)};
        field.password = !unknown;
        field.password_unknown = unknown;
        FieldElement element(field);
        EXPECT_FALSE(sample_field(element)) << unknown;
        // An empty result is not enough: the count shows that the refusal came before the extent
        // was asked for.
        EXPECT_EQ(field.asked, 0u) << unknown;
    }
}

TEST(ArrivalCheck, NoFocusOrAFailingFocusIsUnknown) {
    Field field;
    field.extents = {chars(4)};
    FieldElement element(field);
    // Dereferenced without a check, as an ordinary field with an extent always gives a sample.
    const FieldSample before = *sample_field(element);
    // A null element means that nothing has the focus. That says nothing about the text, so the
    // answer is unknown and not missing.
    EXPECT_EQ(await_arrival(before, 5, [] { return std::unique_ptr<UiElement>(); }), Arrival::unknown);
    // The exception from the lookup must end inside await_arrival and come out as the same answer.
    EXPECT_EQ(await_arrival(before, 5,
                            []() -> std::unique_ptr<UiElement> { throw std::runtime_error("bus gone"); }),
              Arrival::unknown);
}

}  // namespace
}  // namespace mirla
