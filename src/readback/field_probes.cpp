/*
 * Tells whether the focused element can be edited, and gives the read-back detector that element's
 * identity, password state and content. _focus_element wraps the element as a shared_ptr inside an
 * opaque std::any, which the static probes unwrap again through element_of. An element released on
 * another thread goes to a shared, locked list that release_dropped empties.
 */
#include "readback/field_probes.h"

#include <stdexcept>

namespace mirla {
namespace {

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Throws on an empty any, another stored type or a null pointer. _veld_sleutel and _lees_veld turn
// that into an empty result; _is_wachtwoordveld passes it on.
UiElement& element_of(const Terugleesdetectie::Element& element) {
    const auto* held = std::any_cast<std::shared_ptr<UiElement>>(&element);
    if (!held || !*held) throw std::invalid_argument("no element");
    return **held;
}

}  // namespace

FieldProbes::FieldProbes(UiAutomationClient* client) : client_(client) {}

FieldProbes::~FieldProbes() { release_dropped(); }

bool FieldProbes::is_editable(UiElement& element) {
    const std::string type = element.control_type_name();
    // A read-only Edit still counts: the Edit test comes first, so the pill stays in any text box.
    if (contains(type, "Edit")) return true;
    try {
        // Only a definite "not read-only" settles it here; true or no answer falls through to the
        // Document test.
        if (const std::optional<bool> read_only = element.value_is_read_only(); read_only && !*read_only)
            return true;
    } catch (const std::exception&) {
        // A Value pattern that cannot answer says nothing either way.
    }
    if (!contains(type, "Document")) return false;
    try {
        const std::optional<std::uint32_t> state = element.legacy_state();
        // A state of 68 (64 + 4) keeps the read-only bit, so the answer is no; 4 alone gives yes.
        // A missing state counts as no.
        return state && (*state & STATE_SYSTEM_READONLY) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool FieldProbes::focused_is_editable() noexcept {
    if (!client_) return true;
    try {
        const std::unique_ptr<UiElement> focused = client_->focused_element();
        // Having nothing focused is a firm no, unlike a missing client or a failed query.
        return focused && is_editable(*focused);
    } catch (...) {
        // Doubt keeps the pill visible.
        return true;
    }
}

Terugleesdetectie::Element FieldProbes::_focus_element() {
    if (!client_) return {};
    std::unique_ptr<UiElement> focused = client_->focused_element();
    if (!focused) return {};
    // The detector may drop its element on the UI thread (switching learning off); the platform object
    // then waits here for this thread.
    std::shared_ptr<UiElement> shared(focused.release(),
                                      [owner = owner_, dropped = dropped_](UiElement* raw) {
                                          // Takes ownership first, so the owner thread's early
                                          // return destroys the element on the spot. The captured
                                          // list is shared, so it stays valid even if the element
                                          // outlives the FieldProbes.
                                          std::unique_ptr<UiElement> element(raw);
                                          if (std::this_thread::get_id() == owner) return;
                                          std::lock_guard lock(dropped->mutex);
                                          dropped->elements.push_back(std::move(element));
                                      });
    return shared;
}

void FieldProbes::release_dropped() noexcept {
    std::vector<std::unique_ptr<UiElement>> elements;
    {
        std::lock_guard lock(dropped_->mutex);
        // Swapped out under the lock but destroyed after it is released, so a slow platform
        // release does not hold up another thread's drop.
        elements.swap(dropped_->elements);
    }
}

Terugleesdetectie::Veldsleutel FieldProbes::_veld_sleutel(
    const Terugleesdetectie::Element& element) noexcept {
    try {
        return Terugleesdetectie::Veldsleutel::van(field_key(element_of(element)));
    } catch (...) {
        return {};
    }
}

FieldKey FieldProbes::field_key(UiElement& el) {
    return FieldKey{el.control_type_name(), el.automation_id(), el.name(), el.native_window_handle()};
}

bool FieldProbes::_is_wachtwoordveld(const Terugleesdetectie::Element& element) {
    return is_password_field(element_of(element));
}

bool FieldProbes::is_password_field(UiElement& el) {
    try {
        return el.is_password();
    } catch (const std::exception&) {
        // Not caught here: a second failure must reach the caller rather than pass for "no
        // password".
        return el.is_password_direct();
    }
}

std::optional<std::string> FieldProbes::_lees_veld(const Terugleesdetectie::Element& element) noexcept {
    UiElement* el = nullptr;
    try {
        el = &element_of(element);
        // An empty value is not taken as the content; the Text pattern is asked as well.
        if (std::optional<std::string> value = el->value(); value && !value->empty()) return value;
    } catch (...) {
        // On to the Text pattern.
    }
    if (!el) return std::nullopt;
    try {
        // The extra character makes a text longer than MAX_VELDTEKST distinguishable from one of
        // exactly that length.
        return el->document_text(MAX_VELDTEKST + 1);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace mirla
