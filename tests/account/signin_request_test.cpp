/*
 * Checks how a sign-in return is taken apart and how the values that start a sign-in are made. The
 * parsing tests walk tables of input and expected result, in which std::nullopt stands for no
 * code, no complete head or a refused request line. The last test makes real proofs and checks
 * their form, their challenge and that none repeats.
 */
#include "account/signin_request.h"

#include <gtest/gtest.h>

#include <set>

#include "account/signin_proof.h"

namespace mirla {
namespace {

struct QueryCase {
    const char* target;
    std::optional<std::string> code;
};

TEST(SigninRequest, TheCodeOfARequestTargetByTable) {
    // The fragment is cut off before the query is sought, so "/cb#?code=abc" has no query. Names
    // are compared after decoding and with regard to case: "co%64e" matches, "CODE" does not. An
    // empty value is passed over, so "code=&code=b" gives b, while "code=a&code=b" stops at a.
    const QueryCase cases[] = {
        {"/cb?code=abc&state=x", "abc"},
        {"/cb?state=x&code=abc", "abc"},
        {"/cb?code=a&code=b", "a"},
        {"/cb?code=", std::nullopt},
        {"/cb?code=&code=b", "b"},
        {"/cb?code&code=b", "b"},
        {"/cb?code=x+y", "x y"},
        {"/cb?code=x%2By", "x+y"},
        {"/cb?code=x%26y%3Dz", "x&y=z"},
        {"/cb?code=%C3%A9", "é"},
        {"/cb?co%64e=n", "n"},
        {"/cb?code+=n", std::nullopt},
        {"/cb?CODE=n", std::nullopt},
        {"/cb?xcode=n", std::nullopt},
        {"/cb?code=a=b", "a=b"},
        {"/cb?code=a;b", "a;b"},
        {"/cb?code=abc#code=zz", "abc"},
        {"/cb#?code=abc", std::nullopt},
        {"/?code=abc", "abc"},
        {"/elders/../../etc/passwd?code=abc", "abc"},
        {"http://127.0.0.1:5000/cb?code=abc", "abc"},
        {"/cb", std::nullopt},
        {"/cb?", std::nullopt},
        {"/cb?&&&", std::nullopt},
        {"/cb?code=%", "%"},
        {"/cb?a=1&&code=2", "2"},
        {"/cb?code=a?b", "a?b"},
    };
    for (const auto& c : cases) EXPECT_EQ(signin_code(c.target), c.code) << c.target;
}

TEST(SigninRequest, WhereTheHeadEnds) {
    // The result is the offset just past the blank line, so a body is not counted. In the first
    // case 14 characters of request line, 2 of line end, 7 of "Host: x" and 4 for the closing line
    // ends make 27.
    const std::pair<std::string, std::optional<size_t>> cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 27},
        {"GET / HTTP/1.1\r\n\r\nbody", 18},
        {"GET / HTTP/1.1\n\n", 16},
        {"GET / HTTP/1.1\nHost: x\n\nrest", 24},
        {"GET / HTTP/1.1\r\nHost: x\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\n\r", std::nullopt},
        {"GET / HTTP/1.1", std::nullopt},
        {"", std::nullopt},
        {"\r\n\r\n", 4},
    };
    for (const auto& [received, end] : cases) EXPECT_EQ(request_head_end(received), end) << received;
}

TEST(SigninRequest, TheRequestLineByTable) {
    struct LineCase {
        std::string head;
        std::optional<std::pair<std::string, std::string>> method_and_target;
    };
    // The line must be ended, but no blank line need follow it. The method is passed on as
    // written, so "get" parses here. The case with a NUL gives its length of 22, since the string
    // would otherwise stop at that NUL.
    const LineCase cases[] = {
        {"GET /cb?code=a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {{"GET", "/cb?code=a"}}},
        {"POST /cb HTTP/1.0\n\n", {{"POST", "/cb"}}},
        {"get / HTTP/1.1\r\n\r\n", {{"get", "/"}}},
        {"GET /cb HTTP/1.1\r\n", {{"GET", "/cb"}}},
        {"GET /cb\r\n\r\n", std::nullopt},
        {"GET  /cb HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /a b HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /cb FTP/1.1\r\n\r\n", std::nullopt},
        {"GET /cb HTTP/\r\n\r\n", std::nullopt},
        {" /cb HTTP/1.1\r\n\r\n", std::nullopt},
        {std::string("GET /cb\0x HTTP/1.1\r\n\r\n", 22), std::nullopt},
        {"GET /cb\tx HTTP/1.1\r\n\r\n", std::nullopt},
        {"\r\n\r\n", std::nullopt},
        {"GET /cb HTTP/1.1", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto request = parse_request_line(c.head);
        // A mismatch ends the test here, so past the next line both sides hold a value and can be
        // dereferenced.
        ASSERT_EQ(request.has_value(), c.method_and_target.has_value()) << c.head;
        if (!request) continue;
        EXPECT_EQ(request->method, c.method_and_target->first);
        EXPECT_EQ(request->target, c.method_and_target->second);
    }
}

TEST(SigninRequest, ThePathOfATarget) {
    for (const auto& [target, path] :
         std::initializer_list<std::pair<const char*, const char*>>{{"/cb?code=a", "/cb"},
                                                                    {"/cb#x?code=a", "/cb"},
                                                                    {"/cb", "/cb"},
                                                                    {"/cbx?c", "/cbx"},
                                                                    {"?code=a", ""}})
        EXPECT_EQ(target_path(target), path) << target;
}

TEST(SigninProof, TheChallengeIsTheUrlSafeSha256OfTheVerifierAndEachProofIsFresh) {
    // Worked out apart from the client.
    EXPECT_EQ(s256_challenge("een-lang-geheim-van-de-client-met-minstens-43-tekens"),
              "SGfvImMWT6iaeHHFCPElRSLmezkBKYUBV4kVxHhBatw");
    // One set holds the values of all four rounds, so a state equal to a verifier fails as well as
    // a repeat between rounds.
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        const SigninProof proof = new_signin_proof();
        EXPECT_EQ(proof.code_challenge, s256_challenge(proof.code_verifier));
        for (const std::string& text : {proof.state, proof.code_verifier}) {
            // 32 bytes are 256 bits, which take 43 base64 characters of 6 bits when no padding is
            // added.
            EXPECT_EQ(text.size(), 43u);
            EXPECT_EQ(
                text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos)
                << text;
            EXPECT_TRUE(seen.insert(text).second) << "a repeated value: " << text;
        }
    }
}

}  // namespace
}  // namespace mirla
