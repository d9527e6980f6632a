#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui_automation.h"
#include "readback/field_probes.h"

namespace mirla {

// Whether an inserted text reached the focused field, told from the field's length and caret alone.
enum class Arrival { arrived, missing, unknown };

// What a field looked like at one moment: which field, and how much text it held.
struct FieldSample {
    FieldKey key;
    TextExtent extent;
    std::chrono::steady_clock::time_point taken_at;
};

// The text counts as arrived when the field grew by at least `inserted` characters or its caret moved
// on by as many, less what a selection held that the text replaced.
bool has_arrived(const TextExtent& before, const TextExtent& after, std::size_t inserted);

// The sample of `element` now; none when it is a password field (or might be one), offers no text or
// does not answer. A password field is never asked for its extent. Never fails.
std::optional<FieldSample> sample_field(UiElement& element) noexcept;

// The bounds of one check: how long the field may take to show the text, and how often it is asked.
struct ArrivalTiming {
    std::chrono::milliseconds within{500};
    std::chrono::milliseconds every{50};
};

// Asks the focused field (through `focused`) until it shows the `inserted` characters that `before`
// did not hold, or `timing.within` has passed: missing then. Unknown when the focus is on another field,
// on none, or on one that gives no sample. Never fails.
Arrival await_arrival(const FieldSample& before, std::size_t inserted,
                      const std::function<std::unique_ptr<UiElement>()>& focused, ArrivalTiming timing = {});

}  // namespace mirla
