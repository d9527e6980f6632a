/*
 * Implements Desktop by handing requests to the Win32 helpers. What it adds is state: one
 * PasteContext and one ClipboardKeeper, shared with the synthesisers it makes, so that pasting
 * works with the options and text set here. Both kinds of clipboard write meet in write_clipboard,
 * which records the text after the write.
 */
#include <exception>
#include <memory>
#include <string>

#include "core/log.h"
#include "platform/desktop.h"
#include "platform/paste_context.h"
#include "platform/win32/clipboard_keeper.h"
#include "platform/win32/foreground_process.h"
#include "platform/win32/global_hooks.h"
#include "platform/win32/send_input_synthesiser.h"
#include "platform/win32/window_focus.h"

namespace mirla {
namespace {

class Win32Desktop : public Desktop {
  public:
    std::unique_ptr<InputListener> start_keyboard_listener(KeyCallback callback) override {
        return win32::start_keyboard_hook(std::move(callback));
    }

    std::unique_ptr<InputListener> start_mouse_listener(MouseCallback callback) override {
        return win32::start_mouse_hook(std::move(callback));
    }

    std::unique_ptr<KeystrokeSynthesiser> make_synthesiser() override {
        // Passing shared pointers lets a synthesiser keep both objects alive after this desktop is
        // gone.
        return std::make_unique<win32::SendInputSynthesiser>(paste_, clipboard_);
    }

    void use_paste_options(const PasteOptions& options) override { paste_->set_options(options); }

    bool set_clipboard(const std::string& utf8) override {
        // The option is read at each write, so a change made through use_paste_options counts from
        // the next one.
        return write_clipboard(utf8, paste_->options().restore_clipboard);
    }

    // A write that keeps nothing gives up what an earlier one kept, so nothing is put back over it.
    bool keep_on_clipboard(const std::string& utf8) override { return write_clipboard(utf8, false); }

    std::string active_process_name() override {
        try {
            return win32::foreground_process_name();
        } catch (const std::exception& e) {
            log_line(std::string("[!] voorgrondprogramma: ") + e.what());
            // A failed lookup is logged and becomes an empty name, so callers need not catch it.
            return {};
        }
    }

    std::optional<WindowRef> focused_window() override { return win32::foreground_window(); }

    bool give_focus(WindowRef window, std::chrono::milliseconds within) override {
        return win32::give_foreground(window, within);
    }

  private:
    bool write_clipboard(const std::string& utf8, bool keep_old) {
        // A failed write returns before set_last_text, so the context keeps the text of the last
        // write that succeeded.
        if (!clipboard_->write(utf8, keep_old)) return false;
        paste_->set_last_text(utf8);
        return true;
    }

    std::shared_ptr<PasteContext> paste_ = std::make_shared<PasteContext>();
    std::shared_ptr<win32::ClipboardKeeper> clipboard_ = std::make_shared<win32::ClipboardKeeper>();
};

}  // namespace

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<Win32Desktop>(); }

}  // namespace mirla
