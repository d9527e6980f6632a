#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/paths.h"

namespace mirla {
namespace {

TEST(Win32Paths, HomeIsTheUserProfileFolder) {
    _wputenv_s(L"USERPROFILE", L"C:\\Users\\Ö tester");
    EXPECT_EQ(home_dir(), std::filesystem::path(L"C:\\Users\\Ö tester"));
}

// ctest gives the test a pipe for its output: a redirection, which counts as usable without a console.
TEST(Win32Console, RedirectedStreamsAreUsable) { EXPECT_TRUE(standard_streams_usable()); }

}  // namespace
}  // namespace mirla
