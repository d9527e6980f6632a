#pragma once
#include <mutex>
#include <string>

#include "platform/common/paste_method.h"

namespace mirla {

// What the desktop and its synthesisers share about pasting: the user's options, and the text the client
// last put on the clipboard, which a synthesiser types into an application that has no paste key.
// Safe from any thread.
class PasteContext {
  public:
    void set_options(PasteOptions options) {
        std::lock_guard lock(mutex_);
        options_ = std::move(options);
    }
    PasteOptions options() const {
        std::lock_guard lock(mutex_);
        return options_;
    }
    void set_last_text(std::string text) {
        std::lock_guard lock(mutex_);
        last_text_ = std::move(text);
    }
    std::string last_text() const {
        std::lock_guard lock(mutex_);
        return last_text_;
    }

  private:
    mutable std::mutex mutex_;
    PasteOptions options_;
    std::string last_text_;
};

}  // namespace mirla
