#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mirla {

// Whether this process can query the focused UI element of other applications (UI Automation on
// Windows, the AT-SPI bus on Linux). The first call also sets the accessibility layer up for the whole
// process, which may change the environment: make it on the main thread before other threads run, as
// main does; later calls only ask whether the layer answers. Never fails.
bool probe_ui_automation();

// How much text a field holds and where its caret stands, in characters, without the text itself.
struct TextExtent {
    std::size_t characters = 0;
    // None where the platform gives no caret offset.
    std::optional<std::size_t> caret;
    // The characters selected, which a paste or a typed text replaces; 0 where the platform gives none.
    std::size_t selected = 0;
};

// One UI element of another application, as the field probes see it. Every query reads the element's
// current state and throws std::runtime_error when the element cannot answer (gone, hung, refused).
// Belongs to the thread that created its client: use and destroy it there only.
class UiElement {
  public:
    virtual ~UiElement() = default;

    // A fixed, non-localised name of the element's control type: "Edit" is part of the name of every text
    // entry and only of those, "Document" likewise for documents.
    virtual std::string control_type_name() = 0;
    // The element's stable identifier within its application, "" when it has none.
    virtual std::string automation_id() = 0;
    // The element's accessible name, "" when it has none.
    virtual std::string name() = 0;
    // The element's own native window, 0 when it has none.
    virtual std::uint64_t native_window_handle() = 0;

    // The Value pattern's IsReadOnly; none when the element has no Value pattern.
    virtual std::optional<bool> value_is_read_only() = 0;
    // The Value pattern's Value; none when the element has no Value pattern.
    virtual std::optional<std::string> value() = 0;
    // The LegacyIAccessible pattern's current state bits (0 when it gives none); none without the pattern.
    virtual std::optional<std::uint32_t> legacy_state() = 0;
    // The first `max_chars` characters of the Text pattern's whole document, UTF-8; none without the pattern.
    virtual std::optional<std::string> document_text(std::size_t max_chars) = 0;
    // The length of the field's text and its caret; none when the element offers its text through no
    // interface. Never hands the text on.
    virtual std::optional<TextExtent> text_extent() = 0;

    // Whether the element is a password field, through the platform's property query.
    virtual bool is_password() = 0;
    // The same answer through the element's own accessor, for when the property query failed.
    virtual bool is_password_direct() = 0;
};

// A client of the platform's accessibility layer. Create it on the thread that makes every query (COM
// apartments and libatspi are bound to one thread); each query is bounded in time.
class UiAutomationClient {
  public:
    virtual ~UiAutomationClient() = default;

    // The element with the keyboard focus; null when nothing has it. Throws std::runtime_error when the
    // focus cannot be queried at all.
    virtual std::unique_ptr<UiElement> focused_element() = 0;
};

// The platform's client, null when the accessibility layer cannot be used (the reason is logged).
// Call it on the thread that will make the queries, after the first `probe_ui_automation`. Never fails.
std::unique_ptr<UiAutomationClient> make_ui_automation_client();

}  // namespace mirla
