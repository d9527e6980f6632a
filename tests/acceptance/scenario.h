#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "acceptance/desktop_session.h"

namespace mirla::accept {

// The running test's name, which names its desktop and its artefacts folder.
inline std::string current_scenario() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// A user who signed in on an earlier day: this pair in the keyring.
inline constexpr const char* SIGNED_IN_PAIR = R"({"access_token":"toegang-1","refresh_token":"vernieuw-1"})";

// The pill hides outside text fields by default; a scenario that looks at it on a desktop without a
// focused text field switches that off.
inline constexpr const char* PILL_ALWAYS_SHOWN = "DICTATION_AUTOHIDE=false";

// A settings file as a user's earlier runs left it.
inline void write_settings(const DesktopSession& desktop, const std::string& json) {
    std::ofstream(desktop.home() / ".dictation.json") << json;
}

}  // namespace mirla::accept
