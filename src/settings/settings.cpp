/*
 * Builds one ResolvedSettings from a JSON configuration, an environment lookup and built-in
 * defaults. resolve_settings fetches most values through _setting and passes them to a converter
 * such as switch_value, seconds_value or paste_table_value; the two URLs, the API key and the
 * separator skip the configuration and come from the lookup. Seconds or paste methods that cannot
 * be read fall back to a default or are left out, and the other settings are still resolved.
 */
#include "settings/settings.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "platform/environment.h"

namespace mirla {

std::optional<std::string> process_env(const std::string& name) { return environment_variable(name); }

// The configuration goes before the environment, and the environment before the fallback. Absent,
// null and "" count as not set in the configuration, but false, 0 and an empty object count as
// set.
Json _setting(const Json& cfg, const std::string& key, const std::string& env, const Json& fallback,
              const EnvLookup& lookup) {
    if (auto it = cfg.find(key);
        it != cfg.end() && !it->is_null() && !(it->is_string() && it->get_ref<const std::string&>().empty()))
        return *it;
    // Comes back as a JSON string even when it holds a number or a switch, so each converter has
    // to accept text as well as the JSON type.
    if (auto v = lookup(env)) return *v;
    return fallback;
}

std::string text_form(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    // Numbers, and arrays or objects a hand edit may have left, in their JSON form.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Compares as text, so that JSON true (by way of "True"), the number 1 and "Yes" all mean on.
// Everything else is off, including a misspelling and 1.0.
bool switch_value(const Json& value) {
    const std::string v = lower(text_form(value));
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

// Gives none for what is not a number. Negative numbers do pass: limiting the range is left to the
// caller.
std::optional<double> seconds_value(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string text = trimmed(value.get<std::string>());
    // Decimal only: strtod would also take hexadecimal, which no user writes for seconds.
    if (text.empty() || text.find_first_of("xX") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // The whole text must have been read: "12s" stops at the "s" and is refused. "inf" and "nan"
    // are read to the end and fail on isfinite.
    if (end != text.c_str() + text.size() || !std::isfinite(parsed)) return std::nullopt;
    return parsed;
}

// An object of application names and paste methods: from the file as it stands, from the environment as
// JSON text. What cannot be used is logged and left out, so one bad row costs only that row.
PasteTable paste_table_value(const Json& value) {
    // Blank text counts as no table and is not logged, unlike other text that yields no object.
    if (value.is_string() && trimmed(value.get<std::string>()).empty()) return {};
    // With exceptions turned off, malformed JSON gives a discarded value; that is no object, so it
    // ends in the log line below.
    const Json object = value.is_string() ? Json::parse(value.get<std::string>(), nullptr, false) : value;
    if (!object.is_object()) {
        log_line("[!] insert_per_app is geen tabel van programma's: " + text_form(value) + " — genegeerd");
        return {};
    }
    PasteTable table;
    for (const auto& [app, method] : object.items()) {
        const auto parsed = method.is_string() ? parse_paste_method(method.get<std::string>()) : std::nullopt;
        if (parsed && !trimmed(app).empty()) {
            // "Kate " and "kate" become the same key, and the one iterated last decides the
            // method.
            table[lower(trimmed(app))] = *parsed;
        } else {
            log_line("[!] insert_per_app: " + app + " = " + text_form(method) +
                     " overgeslagen (kies ctrl+v, ctrl+shift+v, shift+insert of type)");
        }
    }
    return table;
}

ResolvedSettings resolve_settings(const Json& cfg, const EnvLookup& lookup,
                                  const std::string& default_base_url) {
    auto raw = [&](const char* key, const char* env, const Json& fallback) {
        return _setting(cfg, key, env, fallback, lookup);
    };
    ResolvedSettings s;
    s.LANGUAGE = lower(text_form(raw("language", "DICTATION_LANGUAGE", "nl")));
    s.ENGINE = text_form(raw("engine", "DICTATION_ENGINE", "whisper"));
    s.OUTPUT = text_form(raw("output", "DICTATION_OUTPUT", "polished"));
    s.INSERT_MODE = lower(text_form(raw("insert", "DICTATION_INSERT", "paste")));
    s.DEVICE = trimmed(text_form(raw("device", "DICTATION_DEVICE", "")));
    s.HOTKEY = lower(text_form(raw("hotkey", "DICTATION_HOTKEY", "ctrl+shift")));
    s.AUTO_SPACE = switch_value(raw("autospace", "DICTATION_AUTOSPACE", "true"));
    // Kept in its raw form so that the log line can show what was actually entered.
    const Json window = raw("autospace_window", "DICTATION_AUTOSPACE_WINDOW", "120");
    if (auto seconds = seconds_value(window)) {
        s.AUTO_SPACE_WINDOW = *seconds;
    } else {
        // Nothing is assigned here, so the 120 s in this message has to agree with the value
        // AUTO_SPACE_WINDOW starts with in ResolvedSettings.
        log_line("[!] autospace_window is geen getal: " + text_form(window) + " — 120 s gebruikt");
    }
    s.AUTOHIDE = switch_value(raw("autohide", "DICTATION_AUTOHIDE", "true"));
    s.TERUGLEES = switch_value(raw("teruglezen", "DICTATION_TERUGLEES", "false"));
    const Json wacht = raw("terugleeswacht", "DICTATION_TERUGLEES_WACHT", WACHT_S_STANDAARD);
    s.TERUGLEES_WACHT = seconds_value(wacht).value_or(WACHT_S_STANDAARD);
    // A wait of -5 becomes 0 and is logged; one within the range equals its clamped value and
    // passes silently.
    if (const double bounded = std::clamp(s.TERUGLEES_WACHT, 0.0, TERUGLEES_WACHT_MAX);
        bounded != s.TERUGLEES_WACHT) {
        log_line("[!] terugleeswacht buiten 0 tot " +
                 std::to_string(static_cast<long long>(TERUGLEES_WACHT_MAX)) + " s: " + text_form(wacht) +
                 " — " + std::to_string(static_cast<long long>(bounded)) + " s gebruikt");
        s.TERUGLEES_WACHT = bounded;
    }
    s.INSERT_PER_APP = paste_table_value(raw("insert_per_app", "DICTATION_INSERT_PER_APP", Json::object()));
    s.RESTORE_CLIPBOARD = switch_value(raw("restore_clipboard", "DICTATION_RESTORE_CLIPBOARD", "false"));
    s.STREAM_TRANSCRIPTION =
        switch_value(raw("stream_transcription", "DICTATION_STREAM_TRANSCRIPTION", "true"));

    // Trailing slashes are taken off before /transcribe is added, so the derived address has a
    // single slash there.
    s.BASE_URL = lookup("DICTATION_BASE_URL").value_or(default_base_url);
    while (!s.BASE_URL.empty() && s.BASE_URL.back() == '/') s.BASE_URL.pop_back();
    const auto server_url = lookup("DICTATION_SERVER_URL");
    s.SERVER_URL = server_url.value_or(s.BASE_URL + "/transcribe");
    s.API_KEY = lookup("DICTATION_API_KEY").value_or("");
    s.BOTH_SEP = lookup("DICTATION_BOTH_SEP").value_or("\n");
    // Needs a key and a server URL that was itself given; one derived from BASE_URL does not
    // count.
    s.LEGACY_DIRECT = !s.API_KEY.empty() && server_url && !server_url->empty();
    return s;
}

}  // namespace mirla
