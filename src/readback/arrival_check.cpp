#include "readback/arrival_check.h"

#include <thread>

namespace mirla {

bool has_arrived(const TextExtent& before, const TextExtent& after, std::size_t inserted) {
    if (after.characters + before.selected >= before.characters + inserted) return true;
    if (!before.caret || !after.caret) return false;
    // The caret may stand at either end of a selection; the text begins at its start at the latest.
    const std::size_t start = *before.caret >= before.selected ? *before.caret - before.selected : 0;
    return *after.caret >= start + inserted;
}

std::optional<FieldSample> sample_field(UiElement& element) noexcept {
    try {
        // A field that cannot say whether it holds a password is treated as one.
        if (FieldProbes::is_password_field(element)) return std::nullopt;
        FieldKey key = FieldProbes::field_key(element);
        const std::optional<TextExtent> extent = element.text_extent();
        if (!extent) return std::nullopt;
        return FieldSample{std::move(key), *extent, std::chrono::steady_clock::now()};
    } catch (...) {
        return std::nullopt;
    }
}

Arrival await_arrival(const FieldSample& before, std::size_t inserted,
                      const std::function<std::unique_ptr<UiElement>()>& focused, ArrivalTiming timing) {
    const auto deadline = std::chrono::steady_clock::now() + timing.within;
    for (;;) {
        std::optional<FieldSample> now;
        try {
            if (std::unique_ptr<UiElement> element = focused()) now = sample_field(*element);
        } catch (...) {
            // A focus that cannot be asked says nothing about the text.
        }
        if (!now || !(now->key == before.key)) return Arrival::unknown;
        if (has_arrived(before.extent, now->extent, inserted)) return Arrival::arrived;
        if (std::chrono::steady_clock::now() + timing.every > deadline) return Arrival::missing;
        std::this_thread::sleep_for(timing.every);
    }
}

}  // namespace mirla
