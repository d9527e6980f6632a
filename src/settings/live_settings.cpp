/*
 * Seeds the changeable settings from the resolved ones and lets threads exchange the texts among
 * them. Each call locks for one text only, so two getters in a row may see values from different
 * moments.
 */
#include "settings/live_settings.h"

#include <utility>

namespace mirla {

// The live values are read from fixed_, since `resolved` has been moved from by then; fixed_ must
// stay declared before them.
LiveSettings::LiveSettings(ResolvedSettings resolved, bool ui_automation)
    : fixed_(std::move(resolved)),
      ui_automation_(ui_automation),
      language_(fixed_.LANGUAGE),
      device_(fixed_.DEVICE),
      hotkey_(fixed_.HOTKEY),
      autohide_(fixed_.AUTOHIDE),
      teruglees_(fixed_.TERUGLEES) {}

std::string LiveSettings::language() const {
    std::lock_guard lock(texts_mutex_);
    return language_;
}

std::string LiveSettings::device() const {
    std::lock_guard lock(texts_mutex_);
    return device_;
}

std::string LiveSettings::hotkey() const {
    std::lock_guard lock(texts_mutex_);
    return hotkey_;
}

void LiveSettings::set_language(std::string value) {
    std::lock_guard lock(texts_mutex_);
    language_ = std::move(value);
}

void LiveSettings::set_device(std::string value) {
    std::lock_guard lock(texts_mutex_);
    device_ = std::move(value);
}

void LiveSettings::set_hotkey(std::string value) {
    std::lock_guard lock(texts_mutex_);
    hotkey_ = std::move(value);
}

}  // namespace mirla
