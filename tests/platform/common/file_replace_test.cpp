// Runs on both backends: the Linux test suite and the Windows tier under Wine.
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace mirla {
namespace {

namespace fs = std::filesystem;

class FileReplace : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("mirla-replace-" + std::to_string(std::random_device()()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::path folder_;
};

TEST_F(FileReplace, WritesExactlyTheBytesAndLeavesNothingBeside) {
    const fs::path target = folder_ / "instellingen.json";
    // A NUL inside the text: the bytes are written as given, not as a C string.
    const char with_nul[] = "{\r\n  \"a\": \"\xc3\xa9\"\r\n}\0tail";
    const std::string first(with_nul, sizeof with_nul - 1);
    const std::string second(3 << 20, 'x');  // larger than any one write of the system
    for (const std::string& bytes : {first, second, std::string()}) {
        std::string error;
        ASSERT_TRUE(replace_file(target, bytes, error)) << error;
        EXPECT_EQ(read(target), bytes);
        EXPECT_FALSE(fs::exists(folder_ / "instellingen.json.tmp"));
    }
}

TEST_F(FileReplace, AFailureCarriesTheSystemsMessageAndLeavesTheOldFile) {
    const fs::path target = folder_ / "historie.jsonl";
    std::ofstream(target, std::ios::binary) << "oud";
    fs::create_directory(folder_ / "historie.jsonl.tmp");
    std::string error;
    EXPECT_FALSE(replace_file(target, "nieuw", error));
    EXPECT_EQ(read(target), "oud");
    // The path, then the system's own words after ": ".
    const auto colon = error.rfind(": ");
    ASSERT_NE(colon, std::string::npos) << error;
    EXPECT_NE(error.find("historie.jsonl.tmp"), std::string::npos) << error;
    EXPECT_GT(error.size(), colon + 2) << error;
    EXPECT_TRUE(fs::is_directory(folder_ / "historie.jsonl.tmp"));
}

}  // namespace
}  // namespace mirla
