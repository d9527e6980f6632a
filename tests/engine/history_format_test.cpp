#include "engine/history_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace mirla {
namespace {

TEST(HistoryLine, WritesTheExactForm) {
    struct Case {
        Json row;
        std::string line;
    };
    const Case cases[] = {
        {Json{{"ts", 1700000000.0}, {"app", "kate"}, {"text", "Hallo."}},
         "{\"ts\": 1700000000.0, \"app\": \"kate\", \"text\": \"Hallo.\"}\r\n"},
        {Json{{"ts", 1766231234.123456}, {"app", ""}, {"text", "x"}},
         "{\"ts\": 1766231234.123456, \"app\": \"\", \"text\": \"x\"}\r\n"},
        // Shortest form: 0.1 + 0.2 needs all its digits, 0.5 needs one.
        {Json{{"ts", 0.1 + 0.2}}, "{\"ts\": 0.30000000000000004}\r\n"},
        {Json{{"ts", 0.5}}, "{\"ts\": 0.5}\r\n"},
        // Never an exponent, however large or small.
        {Json{{"ts", 1e20}}, "{\"ts\": 100000000000000000000.0}\r\n"},
        {Json{{"ts", 1.5e-7}}, "{\"ts\": 0.00000015}\r\n"},
        // A time stamp typed by hand as a whole number is written as a time stamp; other whole numbers stay.
        {Json::parse(R"({"ts": 1700000000, "n": 3, "f": 2.0})"),
         "{\"ts\": 1700000000.0, \"n\": 3, \"f\": 2.0}\r\n"},
        {Json{{"text", "regel\neen \"twee\" \\ ë é ☃ / \x7f\t\r\b\f\x01\x1f"}},
         "{\"text\": \"regel\\neen \\\"twee\\\" \\\\ ë é ☃ / \x7f\\t\\r\\b\\f\\u0001\\u001f\"}\r\n"},
        // Members read from the file keep their order, nested values use the same separators.
        {Json::parse(R"({"app":"a","extra":{"ts":1,"l":[1,"b",null,true,{}]},"ts":2.25,"text":"t","e":[]})"),
         "{\"app\": \"a\", \"extra\": {\"ts\": 1, \"l\": [1, \"b\", null, true, {}]}, \"ts\": 2.25, "
         "\"text\": "
         "\"t\", \"e\": []}\r\n"},
        {Json::object(), "{}\r\n"},
        // The edges of plain ASCII, which is written without the escaper, each alone.
        {Json{{"a", " ~/\x7f"}, {"b", "\""}, {"c", "\\"}, {"d", "\x1f"}, {"e", "\x80"}, {"f", "\xc3\xab"}},
         "{\"a\": \" ~/\x7f\", \"b\": \"\\\"\", \"c\": \"\\\\\", \"d\": \"\\u001f\", "
         "\"e\": \"\xef\xbf\xbd\", \"f\": \"\xc3\xab\"}\r\n"},
        // An app name from the system that is not UTF-8 cannot stop the write.
        {Json{{"app",
               "a\xff"
               "b"}},
         "{\"app\": \"a\xef\xbf\xbd"
         "b\"}\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(history_line(c.row), c.line) << c.row.dump();
}

TEST(HistoryLine, TimeStampsReadBackExactly) {
    std::mt19937_64 random(20261220);
    std::uniform_real_distribution<double> seconds(0.0, 4102444800.0);
    for (int i = 0; i < 20000; ++i) {
        const double ts = seconds(random);
        const std::string text = shortest_decimal(ts);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        ASSERT_NE(text.find('.'), std::string::npos) << text;
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), ts) << text;
        ASSERT_EQ(Json::parse(history_line(Json{{"ts", ts}}))["ts"].get<double>(), ts) << text;
    }
}

}  // namespace
}  // namespace mirla
