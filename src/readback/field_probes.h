#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui_automation.h"
#include "terugleesdetectie/terugleesdetectie.h"

namespace mirla {

// The read-only bit of a LegacyIAccessible state.
inline constexpr std::uint32_t STATE_SYSTEM_READONLY = 64;

// The identity of a field across queries, which give a new element object every time.
struct FieldKey {
    std::string control_type_name;
    std::string automation_id;
    std::string name;
    std::uint64_t native_window_handle = 0;
    bool operator==(const FieldKey&) const = default;
};

// The probes of read-back learning and of the pill's editable flag, over one accessibility client.
// Made and used on the focus watch's thread. Elements handed out may be dropped on any thread: one
// dropped elsewhere is kept until that thread calls `release_dropped`, because platform objects must
// be released where they were made.
class FieldProbes {
  public:
    // `client` (not owned) is null when the accessibility layer is not available.
    explicit FieldProbes(UiAutomationClient* client);
    ~FieldProbes();
    FieldProbes(const FieldProbes&) = delete;
    FieldProbes& operator=(const FieldProbes&) = delete;

    // Whether the keyboard focus is in an editable text field; yes on doubt. Never fails.
    bool focused_is_editable() noexcept;
    // The focused element as an opaque detector element, none when nothing has the focus or there is no
    // client. Throws when the focus cannot be queried.
    Terugleesdetectie::Element _focus_element();
    // The field key of a detector element; none when any part cannot be read. Never fails.
    static Terugleesdetectie::Veldsleutel _veld_sleutel(const Terugleesdetectie::Element& element) noexcept;
    // Whether the element is a password field; throws when neither read answers.
    static bool _is_wachtwoordveld(const Terugleesdetectie::Element& element);
    // The field's content (at most MAX_VELDTEKST + 1 characters through the Text pattern); none when it
    // cannot be read. Never fails.
    static std::optional<std::string> _lees_veld(const Terugleesdetectie::Element& element) noexcept;

    // Whether `element` counts as an editable text field; throws when its control type cannot be read.
    static bool is_editable(UiElement& element);
    // The key of `element`; throws when any part cannot be read.
    static FieldKey field_key(UiElement& element);
    // Whether `element` is a password field, by either read; throws when neither answers.
    static bool is_password_field(UiElement& element);
    // Releases the elements that other threads dropped. Call on the thread that made this object.
    void release_dropped() noexcept;

  private:
    struct Dropped {
        std::mutex mutex;
        std::vector<std::unique_ptr<UiElement>> elements;
    };

    UiAutomationClient* const client_;
    const std::thread::id owner_ = std::this_thread::get_id();
    const std::shared_ptr<Dropped> dropped_ = std::make_shared<Dropped>();
};

}  // namespace mirla
