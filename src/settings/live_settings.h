#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include "settings/settings.h"

namespace mirla {

// The process-wide settings while the client runs. `fixed()` holds every value as resolved at start;
// LANGUAGE, DEVICE and HOTKEY (guarded by one mutex; readers get a copy) and AUTOHIDE and TERUGLEES
// (atomic) change from the menu on the UI thread and are read on any thread.
class LiveSettings {
  public:
    LiveSettings(ResolvedSettings resolved, bool ui_automation);

    const ResolvedSettings& fixed() const { return fixed_; }
    // Whether UI Automation (AT-SPI on Linux) was usable at start; never changes afterwards.
    bool ui_automation() const { return ui_automation_; }

    std::string language() const;
    std::string device() const;
    std::string hotkey() const;
    bool autohide() const { return autohide_.load(); }
    bool teruglees() const { return teruglees_.load(); }

    void set_language(std::string value);
    void set_device(std::string value);
    void set_hotkey(std::string value);
    void set_autohide(bool on) { autohide_.store(on); }
    void set_teruglees(bool on) { teruglees_.store(on); }

  private:
    const ResolvedSettings fixed_;
    const bool ui_automation_;
    mutable std::mutex texts_mutex_;
    std::string language_, device_, hotkey_;
    std::atomic<bool> autohide_, teruglees_;
};

}  // namespace mirla
