#pragma once
#include <functional>
#include <string>

#include "settings/live_settings.h"
#include "settings/settings_file.h"

namespace mirla {

// Whether a settings value counts as set: not null, not false, not a number equal to zero, not an empty
// string, array or object.
bool counts_as_set(const Json& value);

// On a first start (the settings file's "onboarded", read afresh, absent or not set) runs the welcome
// dialog modally and, however it closed, writes "onboarded": true, and says so. Otherwise does nothing.
bool welcome_on_first_start();

// The first start's steps on the UI thread: the welcome, then, outside legacy direct mode, a worker that
// asks the service whether it recognises the chosen language and hands the notice to `tell` (from that
// worker) when it does not. Nothing on a later start.
void first_start(const LiveSettings& settings, std::function<void(const std::string&)> tell);

}  // namespace mirla
