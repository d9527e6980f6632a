/*
 * Checks how resolve_settings turns the parsed settings file, the environment and a default
 * service address into one ResolvedSettings. The environment is a plain map, so the variables of
 * the machine play no part. Most tests are tables in which a row names one field by a member
 * pointer and the value it should get. As a rule the file goes before the environment and the
 * environment before the default, but the addresses and the key are taken from the environment
 * only. Values that cannot be used fall back or are left out, without an error.
 */
#include <gtest/gtest.h>

#include <map>

#include "settings/settings.h"
#include "support/log_lines.h"

namespace mirla {
namespace {

struct Env {
    std::map<std::string, std::string> vars;
    // The function keeps a pointer to this Env, so it may be called only while the Env lives.
    EnvLookup lookup() const {
        return [this](const std::string& name) -> std::optional<std::string> {
            auto it = vars.find(name);
            // A variable that is not set differs from one set to nothing. With DICTATION_LANGUAGE
            // unset the language is nl, but with it set to an empty text the language is empty
            // too.
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
    }
};

// The text must be valid JSON, as it is parsed here without a fallback. A temporary Env is fine as
// an argument, since it lives until the whole call is done.
ResolvedSettings resolve(const std::string& cfg_json, const Env& env = {}) {
    return resolve_settings(Json::parse(cfg_json), env.lookup(), "https://svc.example");
}

TEST(SettingsResolution, DefaultsWithEmptyFileAndEnvironment) {
    const auto s = resolve("{}");
    EXPECT_EQ(s.LANGUAGE, "nl");
    EXPECT_EQ(s.ENGINE, "whisper");
    EXPECT_EQ(s.OUTPUT, "polished");
    EXPECT_EQ(s.INSERT_MODE, "paste");
    EXPECT_EQ(s.DEVICE, "");
    EXPECT_EQ(s.HOTKEY, "ctrl+shift");
    EXPECT_TRUE(s.AUTO_SPACE);
    EXPECT_DOUBLE_EQ(s.AUTO_SPACE_WINDOW, 120.0);
    EXPECT_TRUE(s.AUTOHIDE);
    EXPECT_FALSE(s.TERUGLEES);
    EXPECT_DOUBLE_EQ(s.TERUGLEES_WACHT, 20.0);
    EXPECT_EQ(s.BASE_URL, "https://svc.example");
    // With no address of its own set, the server address is the base address with /transcribe
    // after it.
    EXPECT_EQ(s.SERVER_URL, "https://svc.example/transcribe");
    EXPECT_EQ(s.API_KEY, "");
    EXPECT_EQ(s.BOTH_SEP, "\n");
    EXPECT_FALSE(s.LEGACY_DIRECT);
}

// The member pointer lets one loop check a different text field in each row.
struct TextCase {
    const char* cfg;
    std::map<std::string, std::string> env;
    std::string ResolvedSettings::*field;
    std::string expected;
};

TEST(SettingsResolution, TextSettingsFollowPrecedenceAndReadAsRules) {
    using R = ResolvedSettings;
    // An empty text or null in the file counts as absent and lets the environment speak, whereas
    // an empty variable is taken as it is. Language, insert mode and hotkey are lower-cased, also
    // beyond ASCII, while engine and output keep their capitals. The device loses the white space
    // around it. A value that is not text is read as its JSON form, so 3 becomes the text 3 and a
    // list keeps its brackets.
    const TextCase cases[] = {
        {R"({"language": ""})", {{"DICTATION_LANGUAGE", "en"}}, &R::LANGUAGE, "en"},
        {R"({"language": "NL"})", {{"DICTATION_LANGUAGE", "en"}}, &R::LANGUAGE, "nl"},
        {R"({"language": null})", {{"DICTATION_LANGUAGE", "de"}}, &R::LANGUAGE, "de"},
        {R"({})", {{"DICTATION_LANGUAGE", ""}}, &R::LANGUAGE, ""},
        {R"({"language": "ÉÈ"})", {}, &R::LANGUAGE, "éè"},
        {R"({"engine": "Whisper-X"})", {}, &R::ENGINE, "Whisper-X"},
        {R"({})", {{"DICTATION_OUTPUT", "RAW"}}, &R::OUTPUT, "RAW"},
        {R"({"insert": "TYPE"})", {}, &R::INSERT_MODE, "type"},
        {R"({"device": "  USB Mic \t"})", {}, &R::DEVICE, "USB Mic"},
        {R"({"device": 3})", {}, &R::DEVICE, "3"},
        {R"({"hotkey": "Ctrl+Alt"})", {{"DICTATION_HOTKEY", "shift"}}, &R::HOTKEY, "ctrl+alt"},
        {R"({"hotkey": false})", {}, &R::HOTKEY, "false"},
        {R"({"language": ["nl"]})", {}, &R::LANGUAGE, "[\"nl\"]"},
        {R"({"engine": 1.5})", {}, &R::ENGINE, "1.5"},
    };
    for (const auto& c : cases) {
        const auto s = resolve(c.cfg, Env{c.env});
        EXPECT_EQ(s.*c.field, c.expected) << c.cfg;
    }
}

// The same shape as the text rows, with a pointer to a switch.
struct SwitchCase {
    const char* cfg;
    std::map<std::string, std::string> env;
    bool ResolvedSettings::*field;
    bool expected;
};

TEST(SettingsResolution, SwitchesAreOnOnlyForTheFourWords) {
    using R = ResolvedSettings;
    // Capitals do not matter but spaces do, so ON is on and a true with a space before it is off.
    // JSON true and the number 1 are on as well. A false or 0 in the file is a real choice and
    // beats a true in the environment. An unknown word does not bring the default back: y turns
    // autospace off although it is on by default, and so does an empty variable.
    const SwitchCase cases[] = {
        {R"({"autohide": false})", {{"DICTATION_AUTOHIDE", "true"}}, &R::AUTOHIDE, false},
        {R"({"autohide": true})", {}, &R::AUTOHIDE, true},
        {R"({"autospace": "Yes"})", {}, &R::AUTO_SPACE, true},
        {R"({"autospace": "y"})", {}, &R::AUTO_SPACE, false},
        {R"({"autospace": "ON"})", {}, &R::AUTO_SPACE, true},
        {R"({"autospace": 1})", {}, &R::AUTO_SPACE, true},
        {R"({"autospace": 0})", {{"DICTATION_AUTOSPACE", "true"}}, &R::AUTO_SPACE, false},
        {R"({"autospace": " true"})", {}, &R::AUTO_SPACE, false},
        {R"({})", {{"DICTATION_AUTOSPACE", ""}}, &R::AUTO_SPACE, false},
        {R"({"teruglezen": "1"})", {}, &R::TERUGLEES, true},
        {R"({"teruglezen": {}})", {}, &R::TERUGLEES, false},
        {R"({})", {{"DICTATION_TERUGLEES", "on"}}, &R::TERUGLEES, true},
        {R"({})", {}, &R::RESTORE_CLIPBOARD, false},
        {R"({})", {{"DICTATION_RESTORE_CLIPBOARD", "yes"}}, &R::RESTORE_CLIPBOARD, true},
        {R"({"restore_clipboard": false})",
         {{"DICTATION_RESTORE_CLIPBOARD", "1"}},
         &R::RESTORE_CLIPBOARD,
         false},
        {R"({})", {}, &R::STREAM_TRANSCRIPTION, true},
        {R"({"stream_transcription": false})", {}, &R::STREAM_TRANSCRIPTION, false},
        {R"({"stream_transcription": "off"})", {}, &R::STREAM_TRANSCRIPTION, false},
        {R"({})", {{"DICTATION_STREAM_TRANSCRIPTION", "no"}}, &R::STREAM_TRANSCRIPTION, false},
    };
    for (const auto& c : cases) {
        const auto s = resolve(c.cfg, Env{c.env});
        EXPECT_EQ(s.*c.field, c.expected) << c.cfg;
    }
}

TEST(SettingsResolution, SecondsParseNumbersAndDecimalTextOrFallBack) {
    struct Case {
        const char* cfg;
        double window, wacht;
    };
    // Text may have spaces around it and an exponent, so 1e1 is 10. It must be a decimal number to
    // its end: 0x10 and 12abc give the defaults, 120 and 20. JSON true is not taken as 1 but falls
    // back as well.
    const Case cases[] = {
        {R"({"autospace_window": 30, "terugleeswacht": 5.5})", 30, 5.5},
        {R"({"autospace_window": " 45.5 ", "terugleeswacht": "7"})", 45.5, 7},
        {R"({"autospace_window": "abc", "terugleeswacht": "abc"})", 120, 20},
        {R"({"autospace_window": "0x10", "terugleeswacht": "nan"})", 120, 20},
        {R"({"autospace_window": [1], "terugleeswacht": true})", 120, 20},
        {R"({"autospace_window": "1e1", "terugleeswacht": "12abc"})", 10, 20},
    };
    for (const auto& c : cases) {
        // The environment is empty here, so a refused value can only end at the default.
        const auto s = resolve(c.cfg);
        EXPECT_DOUBLE_EQ(s.AUTO_SPACE_WINDOW, c.window) << c.cfg;
        EXPECT_DOUBLE_EQ(s.TERUGLEES_WACHT, c.wacht) << c.cfg;
    }
}

// The wait is shown to the user as whole seconds and compared with a monotonic clock: whatever the file
// or the environment say, it is a finite number from 0 to a day once read, and a bound value is logged.
TEST(SettingsResolution, TheReadBackWaitIsBoundedWhenRead) {
    struct Case {
        const char* cfg;
        std::map<std::string, std::string> env;
        double wacht;
        std::string logged;
    };
    // The start that every warning shares; each row adds the value it was given and the number
    // used instead.
    const std::string bound = "[!] terugleeswacht buiten 0 tot 86400 s: ";
    // The log quotes the value in its own form: the JSON number 1e300 prints as 1e+300, but the
    // text 1e300 stays as typed. The value 9.3e18 lies just above the largest signed 64-bit
    // integer, about 9.22e18. The ends 0 and 86400 are in range themselves and log nothing. The
    // text 1e400 is too large for a double, so it counts as infinite and gives the default of 20,
    // without a warning.
    const Case cases[] = {
        {R"({"terugleeswacht": 1e300})", {}, 86400, bound + "1e+300 — 86400 s gebruikt\n"},
        {R"({"terugleeswacht": "1e300"})", {}, 86400, bound + "1e300 — 86400 s gebruikt\n"},
        {"{}", {{"DICTATION_TERUGLEES_WACHT", "9.3e18"}}, 86400, bound + "9.3e18 — 86400 s gebruikt\n"},
        {R"({"terugleeswacht": -5})", {}, 0, bound + "-5 — 0 s gebruikt\n"},
        {R"({"terugleeswacht": "-1e300"})", {}, 0, bound + "-1e300 — 0 s gebruikt\n"},
        // Not finite: no number of seconds at all.
        {R"({"terugleeswacht": "inf"})", {}, 20, ""},
        {R"({"terugleeswacht": "1e400"})", {}, 20, ""},
        {"{}", {{"DICTATION_TERUGLEES_WACHT", "-nan"}}, 20, ""},
        {R"({"terugleeswacht": 0})", {}, 0, ""},
        {R"({"terugleeswacht": 86400})", {}, 86400, ""},
        {R"({"terugleeswacht": 7.5})", {}, 7.5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cfg);
        // Capturing starts anew for each row and the whole output is compared, so a second or
        // stray line fails too.
        testing::internal::CaptureStdout();
        const auto s = resolve(c.cfg, Env{c.env});
        const std::string log = test::captured_log_text();
        EXPECT_DOUBLE_EQ(s.TERUGLEES_WACHT, c.wacht);
        EXPECT_EQ(log, c.logged);
    }
}

TEST(SettingsResolution, EnvironmentOnlyValuesAndLegacyDirectMode) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string base, server;
        bool legacy;
    };
    // All slashes at the end of the base address go, which keeps /transcribe from following a
    // double slash. A server address that is set is used to the letter, with its last slash, and
    // an empty one stays empty instead of being built from the base. Legacy mode needs both a key
    // and a server address that is not empty: either one alone leaves it off.
    const Case cases[] = {
        {{{"DICTATION_BASE_URL", "https://a.example//"}},
         "https://a.example",
         "https://a.example/transcribe",
         false},
        {{{"DICTATION_API_KEY", "k"}}, "https://svc.example", "https://svc.example/transcribe", false},
        {{{"DICTATION_API_KEY", "k"}, {"DICTATION_SERVER_URL", ""}}, "https://svc.example", "", false},
        {{{"DICTATION_SERVER_URL", "http://s/x"}}, "https://svc.example", "http://s/x", false},
        {{{"DICTATION_API_KEY", "k"}, {"DICTATION_SERVER_URL", "http://s/x/"}},
         "https://svc.example",
         "http://s/x/",
         true},
    };
    for (const auto& c : cases) {
        const auto s = resolve("{}", Env{c.env});
        EXPECT_EQ(s.BASE_URL, c.base);
        EXPECT_EQ(s.SERVER_URL, c.server);
        EXPECT_EQ(s.LEGACY_DIRECT, c.legacy);
    }
    // The spaces around the bar are part of the separator, so this value is not trimmed as the
    // device name is.
    const auto sep = resolve("{}", Env{{{"DICTATION_BOTH_SEP", " | "}}});
    EXPECT_EQ(sep.BOTH_SEP, " | ");
}

// App names are stored in lower case and methods are matched whatever their capitals, so XTerm is
// found as xterm.
TEST(SettingsResolution, PasteTableRowsComeFromTheFileOrTheEnvironmentAndBadRowsAreLeftOut) {
    using M = PasteMethod;
    struct Case {
        const char* cfg;
        std::map<std::string, std::string> env;
        PasteTable expected;
    };
    // A table in the file replaces the one in the environment as a whole: in the first row kitty
    // is not merged in. A row with an unknown method, a value that is not text or an empty app
    // name is dropped, and the good rows beside it stay. A value that is no object at all gives an
    // empty table.
    const Case cases[] = {
        {R"({"insert_per_app": {"XTerm": "type", "code": "Ctrl+Shift+V"}})",
         {{"DICTATION_INSERT_PER_APP", R"({"kitty": "ctrl+v"})"}},
         {{"xterm", M::type}, {"code", M::ctrl_shift_v}}},
        {R"({})", {{"DICTATION_INSERT_PER_APP", R"({"kitty": "ctrl+v"})"}}, {{"kitty", M::ctrl_v}}},
        {R"({"insert_per_app": {"a": "plakken", "b": 3, "": "type", "c": "shift+insert"}})",
         {},
         {{"c", M::shift_insert}}},
        {R"({"insert_per_app": "geen json"})", {}, {}},
        {R"({"insert_per_app": ["xterm", "type"]})", {}, {}},
        {R"({})", {{"DICTATION_INSERT_PER_APP", ""}}, {}},
        {R"({})", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(c.cfg, Env{c.env}).INSERT_PER_APP, c.expected) << c.cfg;
}

TEST(SettingsResolution, SettingsFileValuesBeatEnvironmentButNotForEnvironmentOnlyValues) {
    // A hand-written "api_key" in the file must not switch legacy mode on: those values are environment-only.
    const auto s = resolve(R"({"api_key": "k", "server_url": "http://x", "base_url": "http://y"})");
    // The file holds both a key and a server address, the very pair that switches legacy mode on
    // when it comes from the environment.
    EXPECT_FALSE(s.LEGACY_DIRECT);
    EXPECT_EQ(s.BASE_URL, "https://svc.example");
}

}  // namespace
}  // namespace mirla
