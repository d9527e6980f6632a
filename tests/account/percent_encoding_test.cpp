/*
 * Fixes by table how text is escaped for an address and how a query value is read back, byte by
 * byte, and then checks that decoding restores what either form of encoding made.
 */
#include "account/percent_encoding.h"

#include <gtest/gtest.h>

namespace mirla {
namespace {

struct Encoding {
    std::string text;
    std::string plain;       // nothing kept beyond the unreserved characters (the redirect URI)
    std::string with_slash;  // "/" kept as well (the hand-off code)
};

TEST(PercentEncoding, TheTwoFormsByTable) {
    // Bytes are escaped one at a time: "é" is C3 A9 in UTF-8 and becomes %C3%A9. The text with a
    // zero byte needs its explicit length, or it would end there.
    const Encoding cases[] = {
        {"", "", ""},
        {"AZaz09_.-~", "AZaz09_.-~", "AZaz09_.-~"},
        {"http://127.0.0.1:51234/cb", "http%3A%2F%2F127.0.0.1%3A51234%2Fcb", "http%3A//127.0.0.1%3A51234/cb"},
        {"ab/c+d=", "ab%2Fc%2Bd%3D", "ab/c%2Bd%3D"},
        {"a b&c?d#e%f", "a%20b%26c%3Fd%23e%25f", "a%20b%26c%3Fd%23e%25f"},
        {"é€", "%C3%A9%E2%82%AC", "%C3%A9%E2%82%AC"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF", "%00%7F%FF"},
        {"!*'();:@$,[]", "%21%2A%27%28%29%3B%3A%40%24%2C%5B%5D", "%21%2A%27%28%29%3B%3A%40%24%2C%5B%5D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_encode(c.text), c.plain) << c.text;
        EXPECT_EQ(percent_encode(c.text, "/"), c.with_slash) << c.text;
    }
}

TEST(PercentEncoding, QueryDecodingByTable) {
    // A percent sign without two hex digits after it stays as it is: in "%%41" the first is kept
    // and "%41" becomes "A".
    const std::pair<std::string, std::string> cases[] = {
        {"x+y", "x y"},   {"x%2By", "x+y"},   {"%41%62%7e", "Ab~"}, {"%C3%A9t%C3%A9", "été"},
        {"100%", "100%"}, {"%G1%4", "%G1%4"}, {"%%41", "%A"},       {"%00", std::string(1, '\0')},
        {"++", "  "},
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(query_decode(text), decoded) << text;
}

// A literal plus survives because encoding turns it into %2B; a bare one would come back as a
// space.
TEST(PercentEncoding, DecodingUndoesEitherEncoding) {
    const std::string texts[] = {"a/b+c d", "code=x&y", "ĳsberg/Ω", std::string("\x01\x80\xfe", 3)};
    for (const auto& text : texts) {
        EXPECT_EQ(query_decode(percent_encode(text)), text);
        EXPECT_EQ(query_decode(percent_encode(text, "/")), text);
    }
}

}  // namespace
}  // namespace mirla
