#pragma once
#include "settings/settings_file.h"

namespace mirla {

// Whether a settings value counts as set: not null, not false, not a number equal to zero, not an empty
// string, array or object.
bool counts_as_set(const Json& value);

// On a first start (the settings file's "onboarded", read afresh, absent or not set) runs the welcome
// dialog modally and, however it closed, writes "onboarded": true. Otherwise does nothing.
void welcome_on_first_start();

}  // namespace mirla
