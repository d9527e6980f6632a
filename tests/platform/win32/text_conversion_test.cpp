#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/audio_text.h"
#include "platform/environment.h"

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

}  // namespace
}  // namespace mirla
