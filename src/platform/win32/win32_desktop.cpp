#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "app/log.h"
#include "platform/desktop.h"
#include "platform/win32/clipboard_owner.h"
#include "platform/win32/clipboard_text.h"
#include "platform/win32/foreground_process.h"
#include "platform/win32/global_hooks.h"
#include "platform/win32/send_input_synthesiser.h"

namespace mirla {
namespace {

using namespace std::chrono_literals;

// Clipboard managers and the applications that paste hold the clipboard open for milliseconds; one that
// holds it longer than this is stuck, and the text is typed instead.
constexpr auto kClipboardWait = 250ms;

class Win32Desktop : public Desktop {
  public:
    std::unique_ptr<InputListener> start_keyboard_listener(KeyCallback callback) override {
        return win32::start_keyboard_hook(std::move(callback));
    }

    std::unique_ptr<InputListener> start_mouse_listener(MouseCallback callback) override {
        return win32::start_mouse_hook(std::move(callback));
    }

    std::unique_ptr<KeystrokeSynthesiser> make_synthesiser() override {
        return std::make_unique<win32::SendInputSynthesiser>();
    }

    bool set_clipboard(const std::string& utf8) override {
        try {
            std::lock_guard lock(clipboard_mutex_);
            // A window that could not be made is tried again at the next write.
            if (!clipboard_owner_ || !clipboard_owner_->window()) {
                clipboard_owner_ = std::make_unique<win32::ClipboardOwner>();
            }
            if (!clipboard_owner_->window()) return false;
            return win32::set_clipboard_text(clipboard_owner_->window(), utf8, kClipboardWait);
        } catch (const std::exception& e) {
            log_line(std::string("[!] klembord: ") + e.what());
            return false;
        }
    }

    std::string active_process_name() override {
        try {
            return win32::foreground_process_name();
        } catch (const std::exception& e) {
            log_line(std::string("[!] voorgrondprogramma: ") + e.what());
            return {};
        }
    }

  private:
    std::mutex clipboard_mutex_;
    std::unique_ptr<win32::ClipboardOwner> clipboard_owner_;
};

}  // namespace

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<Win32Desktop>(); }

}  // namespace mirla
