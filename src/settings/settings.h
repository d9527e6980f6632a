#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/common/paste_method.h"
#include "settings/settings_file.h"
#include "terugleesdetectie/terugleesdetectie.h"

namespace mirla {

// Looks up one environment variable: none when absent, the (possibly empty) value when present.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment. Never fails.
std::optional<std::string> process_env(const std::string& name);

inline constexpr double AUTO_SPACE_WINDOW_DEFAULT = 120.0;
// The longest read-back wait taken from the settings: a day, far past any field's useful life, and a
// number that every later conversion to a whole count of seconds can hold.
inline constexpr double TERUGLEES_WACHT_MAX = 86400.0;

// Every setting as resolved once at start.
struct ResolvedSettings {
    std::string LANGUAGE, ENGINE, OUTPUT, INSERT_MODE, DEVICE, HOTKEY;
    bool AUTO_SPACE = true;
    double AUTO_SPACE_WINDOW = AUTO_SPACE_WINDOW_DEFAULT;
    bool AUTOHIDE = true;
    bool TERUGLEES = false;
    double TERUGLEES_WACHT = WACHT_S_STANDAARD;
    PasteTable INSERT_PER_APP;
    bool RESTORE_CLIPBOARD = false;
    // The recording goes to the service while it is spoken, beside the whole-file request.
    bool STREAM_TRANSCRIPTION = true;
    std::string BASE_URL, SERVER_URL, API_KEY, BOTH_SEP;
    bool LEGACY_DIRECT = false;
};

// The raw value of one setting: the snapshot's value unless absent, null or "", then the environment
// variable when present (even empty), then `fallback`. Never fails.
Json _setting(const Json& cfg, const std::string& key, const std::string& env, const Json& fallback,
              const EnvLookup& lookup);

// The text form of a raw value: a string as it is, a boolean as "True"/"False", a number in decimal form.
std::string text_form(const Json& value);
// On exactly for "1", "true", "yes", "on" after lower-casing the text form.
bool switch_value(const Json& value);
// A JSON number, or a text holding a decimal number with white space around it; none otherwise.
std::optional<double> seconds_value(const Json& value);
// Unicode lower-casing and trimming of white space at both ends.
std::string lower(const std::string& text);
std::string trimmed(const std::string& text);

// Resolves every setting from the snapshot `cfg`, the environment and the defaults. Logs once when
// autospace_window does not parse and when terugleeswacht lies outside 0 to TERUGLEES_WACHT_MAX, which
// then gives the nearer end. Never fails.
ResolvedSettings resolve_settings(const Json& cfg, const EnvLookup& lookup,
                                  const std::string& default_base_url);

}  // namespace mirla
