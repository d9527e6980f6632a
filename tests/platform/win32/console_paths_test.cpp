#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

// The standard handles as the test found them, put back however the test ends.
class StandardHandles {
  public:
    StandardHandles() : out_(GetStdHandle(STD_OUTPUT_HANDLE)), err_(GetStdHandle(STD_ERROR_HANDLE)) {}
    ~StandardHandles() {
        SetStdHandle(STD_OUTPUT_HANDLE, out_);
        SetStdHandle(STD_ERROR_HANDLE, err_);
    }
    StandardHandles(const StandardHandles&) = delete;
    StandardHandles& operator=(const StandardHandles&) = delete;

  private:
    HANDLE out_, err_;
};

// A launcher may hand the process the null device: nobody reads it, so the log must go to its file.
TEST(Win32Console, TheNullDeviceIsNoUsableStream) {
    const StandardHandles saved;
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, null_device));
    EXPECT_FALSE(standard_streams_usable()) << "standard error on NUL";
    ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, nullptr));
    EXPECT_FALSE(standard_streams_usable()) << "no standard error at all";
    CloseHandle(null_device);
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both streams end up in one open file: lines of both, in the order written, with CR LF, and the Win32
// standard handles lead there too.
TEST(Win32Console, RedirectionSendsBothStreamsToOneFile) {
    const auto file = std::filesystem::temp_directory_path() / L"mirla-log-redirect-ë.log";
    std::filesystem::remove(file);
    {
        std::ofstream earlier(file, std::ios::binary);
        earlier << "eerder\r\n";
    }
    const StandardHandles saved;
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = _dup(_fileno(stdout)), err = _dup(_fileno(stderr));
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    std::string error;
    const bool redirected = redirect_standard_streams(file, error);
    BY_HANDLE_FILE_INFORMATION out_file{}, err_file{};
    const bool out_known = GetFileInformationByHandle(GetStdHandle(STD_OUTPUT_HANDLE), &out_file);
    const bool err_known = GetFileInformationByHandle(GetStdHandle(STD_ERROR_HANDLE), &err_file);
    std::fputs("een\n", stdout);
    std::fflush(stdout);
    std::fputs("twee\n", stderr);
    std::fflush(stderr);
    std::fputs("drie\n", stdout);
    std::fflush(stdout);
    _dup2(out, _fileno(stdout));
    _dup2(err, _fileno(stderr));
    _close(out);
    _close(err);

    ASSERT_TRUE(redirected) << error;
    EXPECT_EQ(read_all(file), "eerder\r\neen\r\ntwee\r\ndrie\r\n");
    ASSERT_TRUE(out_known && err_known);
    EXPECT_EQ(out_file.nFileIndexLow, err_file.nFileIndexLow);
    EXPECT_EQ(out_file.nFileIndexHigh, err_file.nFileIndexHigh);
    EXPECT_EQ(out_file.dwVolumeSerialNumber, err_file.dwVolumeSerialNumber);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace mirla
