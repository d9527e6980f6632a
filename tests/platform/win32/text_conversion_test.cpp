#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/audio_text.h"
#include "platform/environment.h"
#include "platform/win32/utf16_text.h"

namespace mirla {
namespace {

TEST(Win32Environment, ValuesArriveAsUtf8WhateverTheirLength) {
    struct Case {
        const wchar_t* name;
        std::wstring value;
        const char* utf8_name;
        std::string expected;
    };
    const std::wstring long_value(300, L'\u00e9');
    std::string long_expected;
    for (int i = 0; i < 300; ++i) long_expected += "\xc3\xa9";
    const Case cases[] = {
        {L"MIRLA_TEST_PLAIN", L"http://127.0.0.1:8750", "MIRLA_TEST_PLAIN", "http://127.0.0.1:8750"},
        // Outside the ANSI code page: the narrow C runtime environment would turn these into "?".
        {L"MIRLA_TEST_WIDE", L"\u0141\u00f3d\u017a \u00ae \u20ac", "MIRLA_TEST_WIDE",
         "\xc5\x81\xc3\xb3"
         "d\xc5\xba \xc2\xae \xe2\x82\xac"},
        {L"MIRLA_TEST_\u00c9", L"caf\u00e9", "MIRLA_TEST_\xc3\x89", "caf\xc3\xa9"},
        // Longer than the first buffer: the lookup grows it and reads again.
        {L"MIRLA_TEST_LONG", long_value, "MIRLA_TEST_LONG", long_expected},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetEnvironmentVariableW(c.name, c.value.c_str()));
        EXPECT_EQ(environment_variable(c.utf8_name), c.expected) << c.utf8_name;
    }
}

TEST(Win32Environment, AbsentIsNoneAndEmptyIsEmpty) {
    SetEnvironmentVariableW(L"MIRLA_TEST_ABSENT", nullptr);
    EXPECT_EQ(environment_variable("MIRLA_TEST_ABSENT"), std::nullopt);
    ASSERT_TRUE(SetEnvironmentVariableW(L"MIRLA_TEST_EMPTY", L""));
    EXPECT_EQ(environment_variable("MIRLA_TEST_EMPTY"), std::optional<std::string>(""));
}

TEST(Win32AudioText, DeviceNamesBecomeUtf8Once) {
    EXPECT_EQ(audio_name_utf8(nullptr), "");
    // A Unicode PortAudio build already hands out UTF-8: converting again would garble it.
    EXPECT_EQ(audio_name_utf8("Microfoon \xc2\xae (Realtek\xc2\xae Audio)"),
              "Microfoon \xc2\xae (Realtek\xc2\xae Audio)");
    EXPECT_EQ(audio_name_utf8("In: default"), "In: default");
    if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP() << ", the case below is for 1252";
    // A build without UNICODE hands out the ANSI page: "\xe9" is "é" and "\xae" is "®" there.
    EXPECT_EQ(audio_name_utf8("Micro caf\xe9 \xae"), "Micro caf\xc3\xa9 \xc2\xae");
}

// A field read through the Text pattern is cut by characters, as the read-back's limit counts them,
// never by UTF-16 units and never inside a surrogate pair.
TEST(Win32FieldText, TheCutCountsCharactersAndKeepsPairsWhole) {
    const std::wstring smile = L"\U0001F600";  // two UTF-16 units
    const std::string smile_utf8 = "\xF0\x9F\x98\x80";
    struct Case {
        const char* what;
        std::wstring units;
        std::size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"shorter than the limit", L"caf\u00e9", 10, "caf\xC3\xA9"},
        {"exactly the limit", L"abc", 3, "abc"},
        {"plain text over the limit", L"abcdef", 4, "abcd"},
        {"emoji count one each", smile + smile + smile, 2, smile_utf8 + smile_utf8},
        {"a pair right at the cut stays out whole", L"a" + smile + L"b", 1, "a"},
        {"a pair right at the cut stays in whole", L"a" + smile + L"b", 2, "a" + smile_utf8},
        {"a lone surrogate counts as one character", std::wstring(1, wchar_t(0xD83D)) + L"bc", 2,
         "\xEF\xBF\xBD"
         "b"},
        {"nothing", L"", 5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win32::utf8_of_first_code_points(c.units, c.max), c.expected) << c.what;
}

// The length the arrival check compares is counted as AT-SPI counts: characters, not UTF-16 units.
TEST(Win32FieldText, CodePointsCountPairsOnceAndLoneSurrogatesToo) {
    const std::wstring smile = L"\U0001F600";
    const struct {
        const char* what;
        std::wstring units;
        std::size_t expected;
    } cases[] = {
        {"nothing", L"", 0},
        {"plain", L"caf\u00e9", 4},
        {"emoji count one each", L"a" + smile + smile, 3},
        {"a lone surrogate", std::wstring(1, wchar_t(0xD83D)) + L"b", 2},
        {"a high surrogate at the end", L"b" + std::wstring(1, wchar_t(0xD83D)), 2},
    };
    for (const auto& c : cases) EXPECT_EQ(win32::code_points_in(c.units), c.expected) << c.what;
}

// A field of only emoji just over the read-back's limit: what is asked of GetText still holds one
// character more than the limit, so the field is seen as too long and not sent as if it were whole.
TEST(Win32FieldText, AnEmojiFieldOverTheLimitIsAskedForInFull) {
    constexpr std::size_t limit_plus_one = 20001;
    std::wstring field;
    for (std::size_t i = 0; i < limit_plus_one + 5; ++i) field += L"\U0001F600";
    const std::wstring asked = field.substr(0, win32::utf16_units_for(limit_plus_one));
    const std::string text = win32::utf8_of_first_code_points(asked, limit_plus_one);
    EXPECT_EQ(text.size(), 4 * limit_plus_one) << "four UTF-8 bytes for each whole emoji";
}

}  // namespace
}  // namespace mirla
