/*
 * Joins the X11 parts into one Desktop. The ledger is shared by the key listener and the
 * synthesisers, and the paste context by the synthesisers and the clipboard calls, which record
 * the text they set. Foreground queries share one connection under a mutex, while each focus
 * change opens its own. Exceptions in the clipboard, query and focus calls are logged and become
 * false, an empty string or no window.
 */
#include <exception>
#include <mutex>

#include "core/log.h"
#include "platform/desktop.h"
#include "platform/paste_context.h"
#include "platform/x11/foreground_process.h"
#include "platform/x11/global_listeners.h"
#include "platform/x11/own_key_ledger.h"
#include "platform/x11/ui_thread_clipboard.h"
#include "platform/x11/window_focus.h"
#include "platform/x11/x_display.h"
#include "platform/x11/xtest_synthesiser.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;

// A UI thread that is merely busy (painting, a modal dialog's own loop) answers within milliseconds; one
// that does not answer in this time is blocked, and the text is typed instead.
constexpr auto kClipboardWait = 1000ms;

class X11Desktop : public Desktop {
  public:
    std::unique_ptr<InputListener> start_keyboard_listener(KeyCallback callback) override {
        return start_global_key_listener(*ledger_, std::move(callback));
    }

    std::unique_ptr<InputListener> start_mouse_listener(MouseCallback callback) override {
        return start_global_mouse_listener(std::move(callback));
    }

    std::unique_ptr<KeystrokeSynthesiser> make_synthesiser() override {
        // Each synthesiser gets a new connection but this desktop's own ledger and paste context,
        // the ledger being the one the key listener is given.
        return std::make_unique<XTestSynthesiser>(open_x_display(), ledger_, paste_);
    }

    void use_paste_options(const PasteOptions& options) override { paste_->set_options(options); }

    bool set_clipboard(const std::string& utf8) override {
        return own_clipboard(utf8, paste_->options().restore_clipboard);
    }

    // Owning the selections anew without a restore drops the one still due.
    bool keep_on_clipboard(const std::string& utf8) override { return own_clipboard(utf8, false); }

    std::string active_process_name() override {
        try {
            // Held through the query as well as the opening, since focused_window uses the same
            // connection and may be called from another thread.
            std::lock_guard lock(query_mutex_);
            // Opened on first use and then kept; when opening fails the pointer stays null and the
            // next call tries again.
            if (!query_display_) query_display_ = open_x_display();
            return query_display_ ? foreground_process_name(query_display_.get()) : std::string{};
        } catch (const std::exception& e) {
            log_line(std::string("[!] voorgrondprogramma: ") + e.what());
            return {};
        }
    }

    std::optional<WindowRef> focused_window() override {
        try {
            std::lock_guard lock(query_mutex_);
            if (!query_display_) query_display_ = open_x_display();
            if (!query_display_) return std::nullopt;
            // Qualified because the member function of the same name hides the free one.
            const Window window = mirla::focused_window(query_display_.get());
            // None becomes an empty optional, so that zero never passes for a window.
            return window == None ? std::nullopt : std::optional<WindowRef>(window);
        } catch (const std::exception& e) {
            log_line(std::string("[!] venster met de focus: ") + e.what());
            return std::nullopt;
        }
    }

    bool give_focus(WindowRef window, std::chrono::milliseconds within) override {
        try {
            // A connection of its own: the wait must not hold up the foreground queries of a dictation.
            const XDisplay display = open_x_display();
            return display && give_window_focus(display.get(), static_cast<Window>(window), within);
        } catch (const std::exception& e) {
            log_line(std::string("[!] focus teruggeven: ") + e.what());
            return false;
        }
    }

  private:
    bool own_clipboard(const std::string& utf8, bool restore) {
        try {
            if (!set_clipboard_on_ui_thread(utf8, kClipboardWait, restore)) return false;
            // Recorded only once the clipboard is set: a refusal or a timeout leaves the previous
            // last text in place.
            paste_->set_last_text(utf8);
            return true;
        } catch (const std::exception& e) {
            log_line(std::string("[!] klembord: ") + e.what());
            return false;
        }
    }

    std::shared_ptr<OwnKeyLedger> ledger_ = std::make_shared<OwnKeyLedger>();
    std::shared_ptr<PasteContext> paste_ = std::make_shared<PasteContext>();
    std::mutex query_mutex_;
    XDisplay query_display_;
};

}  // namespace

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<X11Desktop>(); }

}  // namespace mirla
