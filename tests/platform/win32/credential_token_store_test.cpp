#include "platform/win32/credential_token_store.h"

#include <gtest/gtest.h>
#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

namespace mirla {
namespace {

// A credential of the test's own, so that a run on a real Windows machine leaves the client's alone.
constexpr const wchar_t* kTestTarget = L"Mirla/tokens-test";

class Win32CredentialStore : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(store_.clear(error_)) << error_; }
    void TearDown() override { store_.clear(error_); }

    TokenPair read_ok() {
        TokenPair pair{"stale", "stale"};
        EXPECT_TRUE(store_.read(pair, error_)) << error_;
        return pair;
    }

    win32::CredentialTokenStore store_{kTestTarget};
    std::string error_;
};

TEST_F(Win32CredentialStore, AbsentReadsAsAnEmptyPair) {
    EXPECT_EQ(read_ok(), TokenPair{});
    EXPECT_TRUE(store_.clear(error_)) << "clearing what is not there: " << error_;
}

TEST_F(Win32CredentialStore, WriteOverwriteAndClear) {
    const TokenPair pairs[] = {
        {"eyJhbGciOi.first", "refresh-1"},
        {"second \"quoted\" \\ and ë — \xF0\x9F\x98\x80", "refresh-2"},
        {"", "refresh only"},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.access);
        ASSERT_TRUE(store_.write(pair, error_)) << error_;
        EXPECT_EQ(read_ok(), pair);
        // Another store object, as in a later process, reads the same credential.
        win32::CredentialTokenStore later{kTestTarget};
        TokenPair again;
        EXPECT_TRUE(later.read(again, error_)) << error_;
        EXPECT_EQ(again, pair);
    }
    ASSERT_TRUE(store_.clear(error_)) << error_;
    EXPECT_EQ(read_ok(), TokenPair{});
}

TEST_F(Win32CredentialStore, OneGenericCredentialHoldsBothTokensAsJson) {
    ASSERT_TRUE(store_.write({"acc", "ref"}, error_)) << error_;
    CREDENTIALW* credential = nullptr;
    ASSERT_TRUE(CredReadW(kTestTarget, CRED_TYPE_GENERIC, 0, &credential));
    const std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                           credential->CredentialBlobSize);
    const DWORD persist = credential->Persist;
    CredFree(credential);
    EXPECT_EQ(blob, R"({"access_token":"acc","refresh_token":"ref"})");
    EXPECT_EQ(persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
}

// Two signed tokens of a kilobyte each are ordinary; the JSON around them takes 38 bytes.
TEST_F(Win32CredentialStore, APairUpToTheBlobLimitFits) {
    const TokenPair largest{std::string(1500, 'a'), std::string(2560 - 38 - 1500, 'r')};
    ASSERT_TRUE(store_.write(largest, error_)) << error_;
    EXPECT_EQ(read_ok(), largest);
}

// Services issue signed tokens of several kilobytes; such pairs go into parts, and replacing them by a
// short pair or clearing leaves no part behind.
TEST_F(Win32CredentialStore, PairsOfAnySizeAreKeptAndReplacedWhole) {
    const TokenPair pairs[] = {
        {std::string(1500, 'a'), std::string(2560 - 38 - 1500 + 1, 'r')},
        {std::string(9000, 'b') + "\xc3\xab", std::string(6000, 's')},
        {std::string(3000, 'c'), std::string(3000, 't')},
        {"short", "again"},
    };
    for (const TokenPair& pair : pairs) {
        SCOPED_TRACE(pair.access.size());
        ASSERT_TRUE(store_.write(pair, error_)) << error_;
        EXPECT_EQ(read_ok(), pair);
        // A new store object reads what the last write left, not what this one remembers.
        win32::CredentialTokenStore again{kTestTarget};
        TokenPair fresh;
        EXPECT_TRUE(again.read(fresh, error_)) << error_;
        EXPECT_EQ(fresh, pair);
    }
    ASSERT_TRUE(store_.write({std::string(8000, 'd'), "r"}, error_)) << error_;
    ASSERT_TRUE(store_.clear(error_)) << error_;
    EXPECT_EQ(read_ok(), TokenPair{});
    DWORD left = 0;
    CREDENTIALW** parts = nullptr;
    const std::wstring filter = std::wstring(kTestTarget) + L"/*";
    if (CredEnumerateW(filter.c_str(), 0, &left, &parts)) CredFree(parts);
    EXPECT_EQ(left, 0u) << "parts left after clearing";
}

TEST_F(Win32CredentialStore, ACredentialThatIsNoPairIsAnErrorAndReadsEmpty) {
    const std::string blobs[] = {"not json", R"({"access_token":"a"})",
                                 R"({"access_token":1,"refresh_token":"r"})", R"(["a","r"])"};
    for (const auto& blob : blobs) {
        SCOPED_TRACE(blob);
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = const_cast<wchar_t*>(kTestTarget);
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
        credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()));
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        ASSERT_TRUE(CredWriteW(&credential, 0));
        TokenPair pair{"stale", "stale"};
        error_.clear();
        EXPECT_FALSE(store_.read(pair, error_));
        EXPECT_FALSE(error_.empty());
        EXPECT_EQ(pair, TokenPair{});
    }
}

TEST(Win32TokenStore, TheClientsStoreIsTheCredentialManager) {
    auto store = make_token_store();
    ASSERT_TRUE(store);
    EXPECT_NE(dynamic_cast<win32::CredentialTokenStore*>(store.get()), nullptr);
}

}  // namespace
}  // namespace mirla
