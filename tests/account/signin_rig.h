#pragma once
#include <memory>
#include <string>

#include "account/log_watch.h"
#include "account/web_account.h"
#include "fakes/fake_service.h"
#include "platform/fake/fake_token_store.h"
#include "support/temp_home.h"

namespace mirla::test {

inline const TokenPair OLD{"acc-s3cr3t-old", "ref-s3cr3t-old"};
inline const TokenPair NEW{"acc-s3cr3t-new", "ref-s3cr3t-new"};

inline FakeAnswer answered(int status, std::string body) {
    FakeAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// An answer whose connection is cut in the middle of its body.
inline FakeAnswer cut_off() {
    FakeAnswer a = answered(200, std::string(4000, 'x'));
    a.cut_after = 100;
    return a;
}

// The service, the token store and the account of one test, with the whole log watched for secrets.
class SigninRig : public LogWatchedTest {
  protected:
    TempHome home;  // the token store's first use reads the settings file of this home
    FakeService service;
    std::shared_ptr<FakeTokenState> store = std::make_shared<FakeTokenState>();
    std::shared_ptr<Account> account =
        std::make_shared<Account>(service.base_url(), std::make_unique<FakeTokenStore>(store));
};

}  // namespace mirla::test
