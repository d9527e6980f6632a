/*
 * Tests appending to, loading and correcting the dictation history, a file with one JSON object
 * per line. Each case works in its own TempHome, writes raw bytes or calls the store, and then
 * compares the bytes on disk, the loaded rows or the captured log. Loading is silent and gives no
 * rows when anything is unreadable, whereas the two writing operations log the failure and leave
 * the file alone. Both rewrite the whole file in the form of history_line, which is why untouched
 * rows can change in spelling but not in content.
 */
#include "engine/history_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "engine/history_format.h"
#include "support/log_lines.h"
#include "support/temp_home.h"

namespace mirla {
namespace {

using test::TempHome;

const char* const FILE_NAME = ".dictation-history.jsonl";

double now_s() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Goes through history_line, so the bytes already have the form a rewrite produces. With the
// defaults, row 0 has time stamp 1000.5 and text "rij 0", row 1 has 1001.5 and "rij 1"; halves are
// exact in binary, so tests can look a row up by its literal time stamp.
std::string rows_text(int count, int first_ts = 1000) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += history_line(
            Json{{"ts", first_ts + i + 0.5}, {"app", "a"}, {"text", "rij " + std::to_string(i)}});
    return bytes;
}

std::string captured_log(const std::function<void()>& action) {
    // The log is read from standard output, so the capture must start before the action runs.
    testing::internal::CaptureStdout();
    action();
    return test::captured_log_text();
}

TEST(HistoryAppend, EmptyTextWritesNothing) {
    TempHome home;
    EXPECT_EQ(captured_log([] { _append_history("", "kate"); }), "");
    EXPECT_FALSE(std::filesystem::exists(home.path() / FILE_NAME));
}

TEST(HistoryAppend, FirstAppendCreatesTheFileWithOneRowInTheWritingForm) {
    TempHome home;
    // The store stamps the row itself, so the test can only bracket the time between two readings
    // of the system clock.
    const double before = now_s();
    _append_history("Goedemorgen.", "kate");
    const double after = now_s();
    const auto rows = _load_history();
    ASSERT_EQ(rows.size(), 1u);
    const double ts = rows[0]["ts"].get<double>();
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, after);
    // The expected line is built from the loaded time stamp, which works because shortest_decimal
    // gives digits that read back to the same double.
    EXPECT_EQ(home.read(FILE_NAME),
              "{\"ts\": " + shortest_decimal(ts) + ", \"app\": \"kate\", \"text\": \"Goedemorgen.\"}\r\n");
    // Without a second argument the app is stored as an empty string; the member is still there.
    _append_history("Tweede.");
    EXPECT_EQ(_load_history()[1]["app"], "");
}

TEST(HistoryAppend, TextWithLineBreakAndQuotesStaysOnOneLine) {
    TempHome home;
    _append_history("Hij zei \"ja\".\nDaarna: ë en é.", "code");
    const std::string bytes = home.read(FILE_NAME);
    EXPECT_NE(bytes.find("\"text\": \"Hij zei \\\"ja\\\".\\nDaarna: ë en é.\"}\r\n"), std::string::npos)
        << bytes;
    // The first line feed found is also the last byte, so the break inside the text was escaped
    // and the row takes one line.
    EXPECT_EQ(bytes.find('\n'), bytes.size() - 1);
    EXPECT_EQ(_load_history()[0]["text"], "Hij zei \"ja\".\nDaarna: ë en é.");
}

TEST(HistoryAppend, KeepsTheNewestTwoHundredRows) {
    struct Case {
        int rows_before;
        std::size_t rows_after;
    };
    for (const Case c : {Case{199, 200}, Case{200, 200}, Case{250, 200}}) {
        TempHome home;
        home.write(FILE_NAME, rows_text(c.rows_before));
        _append_history("nieuw", "a");
        const auto rows = _load_history();
        ASSERT_EQ(rows.size(), c.rows_after) << c.rows_before;
        // The oldest rows go first: 199 rows plus the new one fit, so the front stays "rij 0"; 200
        // make the front "rij 1"; 250 make 251 and lose 51, leaving "rij 51" in front.
        EXPECT_EQ(rows.front()["text"], "rij " + std::to_string(c.rows_before + 1 - 200));
        EXPECT_EQ(rows.back()["text"], "nieuw");
    }
}

TEST(HistoryAppend, RewriteDropsBlankLinesAndKeepsUnknownMembersInPlace) {
    TempHome home;
    // The doubled carriage return ends the row and then adds an empty line. The last line holds an
    // ideographic and a no-break space, which count as blank as well.
    home.write(FILE_NAME,
               "\n  \r\n{\"text\": \"oud\", \"ts\": 5, \"app\": \"x\", \"mood\": [1, 2]}\r\r\n\t\n"
               "\xe3\x80\x80\xc2\xa0\r\n");
    _append_history("nieuw", "y");
    const std::string bytes = home.read(FILE_NAME);
    // Member order and the unknown "mood" survive the rewrite, while the whole-number time stamp 5
    // becomes 5.0.
    const std::string first_line = "{\"text\": \"oud\", \"ts\": 5.0, \"app\": \"x\", \"mood\": [1, 2]}\r\n";
    EXPECT_EQ(bytes.substr(0, first_line.size()), first_line);
    EXPECT_EQ(_load_history().size(), 2u);
}

TEST(HistoryLoad, ReadsEveryLineEndAndSkipsBlankLines) {
    // The whole-number time stamp stays equal to 2 on loading; the file is only read here, not
    // rewritten.
    const std::string a = R"({"ts": 1.5, "app": "a", "text": "een"})";
    const std::string b = R"({"ts": 2, "app": "b", "text": "twee"})";
    for (const std::string& bytes :
         {a + "\n" + b + "\n", a + "\r\n" + b, a + "\r" + b + "\r", "\n\r\n  \n" + a + "\n\t \n" + b + "\n\n",
          // no-break, ideographic, em, narrow no-break spaces and NEL
          "\xc2\xa0\n" + a + "\n\xe3\x80\x80 \xe2\x80\x83\n" + b + "\n\xe2\x80\xaf\xc2\x85\n"}) {
        TempHome home;
        home.write(FILE_NAME, bytes);
        const auto rows = _load_history();
        ASSERT_EQ(rows.size(), 2u) << bytes;
        EXPECT_EQ(rows[0]["text"], "een");
        EXPECT_EQ(rows[1]["ts"], 2);
    }
}

TEST(HistoryLoad, ABadLineMakesTheWholeReadEmpty) {
    const std::string good = "{\"ts\": 1.5, \"app\": \"a\", \"text\": \"een\"}\r\n";
    // "[1, 2]" and "42" are valid JSON but not objects, so they count as bad lines too.
    for (const std::string& bad :
         {std::string("{\"ts\": 2, \"text\": \"half"), std::string("niet json"),
          std::string("{\"ts\": 2, \"text\": \"\xff\xfe\"}"), std::string("[1, 2]"), std::string("42"),
          // a zero-width space is no white space; a cut-off no-break space is no text at all
          std::string("\xe2\x80\x8b"), std::string(" \xc2")}) {
        TempHome home;
        // Good rows on both sides of the bad line show that the read gives up everything, not just
        // the rows after the fault.
        home.write(FILE_NAME, good + bad + "\r\n" + good);
        EXPECT_EQ(captured_log([] { EXPECT_TRUE(_load_history().empty()); }), "") << bad;
    }
    // A file that doesn't exist also loads as no rows.
    TempHome missing;
    EXPECT_TRUE(_load_history().empty());
}

TEST(HistoryReplace, ChangesEveryRowWithAnEqualTimeStampInPlace) {
    TempHome home;
    // Time stamps are compared as numbers: 1700000000 and 1700000000.0 both match. The row half a
    // second later, the one without a time stamp and the one whose time stamp is a string keep
    // their text.
    home.write(FILE_NAME,
               "{\"ts\": 1700000000, \"app\": \"a\", \"text\": \"een\", \"x\": 1}\n"
               "{\"text\": \"twee\", \"ts\": 1700000000.0, \"app\": \"b\"}\n"
               "{\"ts\": 1700000000.5, \"app\": \"c\", \"text\": \"drie\"}\n"
               "{\"app\": \"d\", \"text\": \"zonder ts\"}\n"
               "{\"ts\": \"1700000000\", \"app\": \"e\", \"text\": \"ts als tekst\"}\n");
    _replace_history_text(1700000000.0, "verbeterd \"ë\"");
    EXPECT_EQ(home.read(FILE_NAME),
              "{\"ts\": 1700000000.0, \"app\": \"a\", \"text\": \"verbeterd \\\"ë\\\"\", \"x\": 1}\r\n"
              "{\"text\": \"verbeterd \\\"ë\\\"\", \"ts\": 1700000000.0, \"app\": \"b\"}\r\n"
              "{\"ts\": 1700000000.5, \"app\": \"c\", \"text\": \"drie\"}\r\n"
              "{\"app\": \"d\", \"text\": \"zonder ts\"}\r\n"
              "{\"ts\": \"1700000000\", \"app\": \"e\", \"text\": \"ts als tekst\"}\r\n");
}

TEST(HistoryReplace, NoMatchingRowLeavesTheFileUnwritten) {
    TempHome home;
    const std::string bytes = "\n{\"ts\": 1.5, \"app\": \"a\", \"text\": \"een\"}\n\n";
    home.write(FILE_NAME, bytes);
    // 1.25 matches no row, so the blank lines and bare line feeds remain. The matching call
    // further down rewrites the file, which drops the blank lines and ends the row with CRLF.
    EXPECT_EQ(captured_log([] { _replace_history_text(1.25, "x"); }), "");
    EXPECT_EQ(home.read(FILE_NAME), bytes);
    _replace_history_text(1.5, "x");
    EXPECT_EQ(home.read(FILE_NAME), "{\"ts\": 1.5, \"app\": \"a\", \"text\": \"x\"}\r\n");
}

TEST(HistoryReplace, KeepsMoreThanTwoHundredRows) {
    TempHome home;
    home.write(FILE_NAME, rows_text(250));
    // 1000.5 belongs to the first of the 250 rows, which trimming to 200 would have removed; the
    // limit is applied on appending only.
    _replace_history_text(1000.5, "eerste");
    const auto rows = _load_history();
    ASSERT_EQ(rows.size(), 250u);
    EXPECT_EQ(rows[0]["text"], "eerste");
    EXPECT_EQ(rows[249]["text"], "rij 249");
}

// Something that cannot be read as history may still hold the user's rows: neither operation replaces it.
TEST(HistoryFaults, AnUnusableFileIsLeftAsItIsAndTheFailureLogged) {
    struct Case {
        const char* what;
        std::function<void(const TempHome&)> make;
    };
    const Case cases[] = {
        {"a folder in its place",
         [](const TempHome& h) { std::filesystem::create_directories(h.path() / FILE_NAME / "inside"); }},
        {"a line that is not JSON",
         [](const TempHome& h) { h.write(FILE_NAME, rows_text(3) + "{kapot\r\n"); }},
        {"bytes that are not UTF-8",
         [](const TempHome& h) { h.write(FILE_NAME, rows_text(3) + "{\"a\": \"\xc3\"}"); }},
    };
    for (const auto& c : cases) {
        TempHome home;
        c.make(home);
        const auto path = home.path() / FILE_NAME;
        // A folder has no bytes to compare; for that case the check at the end looks for its
        // "inside" entry instead.
        const std::string before = std::filesystem::is_directory(path) ? "" : home.read(FILE_NAME);
        const std::string append_log = captured_log([] { _append_history("nieuw", "a"); });
        // rfind with position 0 matches only at the start, so this tests a prefix. The two
        // operations log different messages, and what follows the prefix depends on the fault.
        EXPECT_EQ(append_log.rfind("kon historie niet schrijven: ", 0), 0u) << c.what << ": " << append_log;
        // In the two cases with a file, 1000.5 is the time stamp of an existing row, so the
        // replacement isn't skipped for want of a match.
        const std::string replace_log = captured_log([] { _replace_history_text(1000.5, "x"); });
        EXPECT_EQ(replace_log.rfind("kon historie niet bijwerken: ", 0), 0u) << c.what << ": " << replace_log;
        if (std::filesystem::is_directory(path))
            EXPECT_TRUE(std::filesystem::exists(path / "inside")) << c.what;
        else
            EXPECT_EQ(home.read(FILE_NAME), before) << c.what;
    }
}

TEST(HistoryFaults, AFileWithoutReadPermissionIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempHome home;
    home.write(FILE_NAME, rows_text(2));
    // Write-only: replacing the file would still be possible, since a rename needs rights on the
    // folder and not on the file. Only the failed read can hold the append back.
    chmod((home.path() / FILE_NAME).c_str(), 0200);
    EXPECT_TRUE(_load_history().empty());
    const std::string log = captured_log([] { _append_history("nieuw", "a"); });
    // Read permission has to return before the contents can be compared.
    chmod((home.path() / FILE_NAME).c_str(), 0600);
    EXPECT_EQ(log.rfind("kon historie niet schrijven: ", 0), 0u) << log;
    EXPECT_EQ(home.read(FILE_NAME), rows_text(2));
}

TEST(HistoryFaults, AFailedRewriteLeavesTheOldFileWhole) {
    TempHome home;
    home.write(FILE_NAME, rows_text(3));
    // The rewrite goes through a file beside the target; a folder in that place makes it fail.
    std::filesystem::create_directories(home.path() / (std::string(FILE_NAME) + ".tmp") / "inside");
    // The old rows are readable here, unlike in the tests above, so both operations get as far as
    // writing before they fail.
    const std::string append_log = captured_log([] { _append_history("nieuw", "a"); });
    EXPECT_EQ(append_log.rfind("kon historie niet schrijven: ", 0), 0u) << append_log;
    const std::string replace_log = captured_log([] { _replace_history_text(1000.5, "x"); });
    EXPECT_EQ(replace_log.rfind("kon historie niet bijwerken: ", 0), 0u) << replace_log;
    // The target still has its three rows, with neither "nieuw" nor the replaced text, so nothing
    // was written into it directly.
    EXPECT_EQ(home.read(FILE_NAME), rows_text(3));
}

}  // namespace
}  // namespace mirla
