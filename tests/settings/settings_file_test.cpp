/*
 * Checks how settings become JSON text and how they are read from and saved to .dictation.json in
 * the home folder. Loading and saving take no path, so each test first sets up a TempHome and then
 * looks at the bytes in it. A save reads the present object, lays the new keys over it and writes
 * the result by way of a temporary file. Trouble with the file is not thrown at the caller: a load
 * yields an empty object, and a failed write is logged and leaves the old file alone.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "support/log_lines.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

using test::TempHome;

// Lines end in CRLF, with two spaces of indent and no line end after the last brace. Empty objects
// and arrays stay on one line, keys keep their order, 20.0 keeps its decimal, and letters beyond
// ASCII are written as they are, while control characters are escaped.
TEST(SettingsText, WritesTheExactForm) {
    struct Case {
        Json object;
        std::string bytes;
    };
    const Case cases[] = {
        {Json::object(), "{}"},
        {Json{{"a", 1}}, "{\r\n  \"a\": 1\r\n}"},
        {Json::parse(R"({"language":"nl","autohide":false,"x":null,"w":20.0})"),
         "{\r\n  \"language\": \"nl\",\r\n  \"autohide\": false,\r\n  \"x\": null,\r\n  \"w\": 20.0\r\n}"},
        {Json::parse(R"({"device":"Micro \"Één\" — ☃","nest":{"k":[1,{}],"e":{}},"l":[]})"),
         "{\r\n  \"device\": \"Micro \\\"Één\\\" — ☃\",\r\n  \"nest\": {\r\n    \"k\": [\r\n      1,\r\n"
         "      {}\r\n    ],\r\n    \"e\": {}\r\n  },\r\n  \"l\": []\r\n}"},
        {Json{{"t", "a\nb\\c\t\x01"}}, "{\r\n  \"t\": \"a\\nb\\\\c\\t\\u0001\"\r\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_text(c.object), c.bytes);
}

TEST(SettingsFile, UnusableFilesReadAsAnEmptyObject) {
    // Some of these are sound JSON but no object, such as the array and the number. The last has
    // the right shape but holds bytes that are not UTF-8.
    const char* contents[] = {
        "", "not json", "[1, 2]", "\"text\"", "42", "{\"a\": 1", "{\"a\": \"\xff\xfe\"}"};
    for (const char* bytes : contents) {
        TempHome home;
        home.write(".dictation.json", bytes);
        EXPECT_EQ(_load_config(), Json::object()) << bytes;
    }
    TempHome missing;
    EXPECT_EQ(_load_config(), Json::object());
}

// The new language takes the old one's place between zeta and mine, and hotkey and autohide go to
// the end in the order given. The whole file is laid out anew, so its plain line ends become CRLF.
TEST(SettingsFile, SaveKeepsUnknownKeysInPlaceAndAppendsNewOnes) {
    TempHome home;
    home.write(".dictation.json", "{\n\"zeta\": [1],\n\"language\": \"nl\",\n\"mine\": {\"x\": \"ü\"}\n}\n");
    _save_cfg(Json{{"language", "en"}, {"hotkey", "ctrl"}, {"autohide", false}});
    EXPECT_EQ(home.read(".dictation.json"),
              "{\r\n  \"zeta\": [\r\n    1\r\n  ],\r\n  \"language\": \"en\",\r\n  \"mine\": {\r\n    \"x\": "
              "\"ü\"\r\n"
              "  },\r\n  \"hotkey\": \"ctrl\",\r\n  \"autohide\": false\r\n}");
    EXPECT_EQ(_load_config()["autohide"], false);
}

TEST(SettingsFile, SaveOverAnInvalidFileKeepsOnlyTheNewKeys) {
    TempHome home;
    home.write(".dictation.json", "{broken");
    _save_cfg(Json{{"onboarded", true}});
    EXPECT_EQ(home.read(".dictation.json"), "{\r\n  \"onboarded\": true\r\n}");
}

TEST(SettingsFile, SaveNeverReplacesAFileItCannotRead) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempHome home;
    home.write(".dictation.json", "{\"keep\": 1}");
    // With mode 0200 the file can be written but not read, so a save that took it for empty would
    // wipe the key keep.
    chmod((home.path() / ".dictation.json").c_str(), 0200);
    _save_cfg(Json{{"language", "en"}});
    // Reading is allowed again so that the check below can see the content.
    chmod((home.path() / ".dictation.json").c_str(), 0600);
    EXPECT_EQ(home.read(".dictation.json"), "{\"keep\": 1}");
}

TEST(SettingsFile, SomethingUnreadableInThePlaceOfTheFileIsNeitherReadNorReplaced) {
    TempHome home;
    std::filesystem::create_directory(home.path() / ".dictation.json");
    // The inner folder shows afterwards that nothing was cleared away to make room for the file.
    std::filesystem::create_directory(home.path() / ".dictation.json" / "inside");
    EXPECT_EQ(_load_config(), Json::object());
    testing::internal::CaptureStdout();
    _save_cfg(Json{{"language", "en"}});
    const std::string log = test::captured_log_text();
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // log begins with the message.
    EXPECT_EQ(log.rfind("kon config niet opslaan: ", 0), 0u) << log;
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".dictation.json" / "inside"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home.path())) ++entries;
    // A single entry also means that no temporary file was left behind.
    EXPECT_EQ(entries, 1);
}

TEST(SettingsFile, FailedWriteIsLoggedAndLeavesTheOldFile) {
    TempHome home;
    home.write(".dictation.json", "{\"keep\": 1}");
    // A folder standing where the temporary file goes makes the write fail before the move.
    std::filesystem::create_directory(home.path() / ".dictation.json.tmp");
    testing::internal::CaptureStdout();
    _save_cfg(Json{{"language", "en"}});
    const std::string log = test::captured_log_text();
    EXPECT_EQ(log.rfind("kon config niet opslaan: ", 0), 0u) << log;
    EXPECT_NE(log.find(std::strerror(EISDIR)), std::string::npos) << "the system's own words: " << log;
    EXPECT_EQ(home.read(".dictation.json"), "{\"keep\": 1}");
}

// Each save reads the whole file and writes it back, so two that overlapped would drop one
// another's key. Eight threads with ten keys each, all different, must leave 80.
TEST(SettingsFile, ConcurrentSavesLoseNoKey) {
    TempHome home;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i)
                _save_cfg(Json{{"k" + std::to_string(t) + "_" + std::to_string(i), i}});
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(_load_config().size(), 80u);
}

}  // namespace
}  // namespace mirla
