// Behind a reverse proxy every request arrives from the proxy's address; guessing is slowed down per client
// only when the service takes the client's address from the proxy, and from nobody else.
#include <gmock/gmock.h>

#include "page_walking_browser.h"
#include "service_fixture.h"

namespace mirla::test {
namespace {

struct ForwardedCase {
    const char* trusted_proxy;
    const char* counted_address;
};

class ForwardedSignin : public ServiceFixture, public ::testing::WithParamInterface<ForwardedCase> {
  protected:
    ForwardedSignin() : ServiceFixture("", false, GetParam().trusted_proxy) {}
};

// A wrong password through the proxy is counted against the client's address, not the proxy's, which every
// member of the team shares; without --behind-proxy the header is the client's own word and counts for
// nothing.
TEST_P(ForwardedSignin, AWrongPasswordCountsAgainstTheClientsAddress) {
    ASSERT_TRUE(accounts->create_first_user("ann@example.nl", "een-goed-wachtwoord"));
    ASSERT_EQ(post_signin_form(base_url(), "ann@example.nl", "fout", {{"X-Forwarded-For", "203.0.113.9"}}),
              401);
    for (const char* address : {"203.0.113.9", "127.0.0.1"})
        EXPECT_EQ(storage->failures(std::string("address:") + address).count,
                  std::string(address) == GetParam().counted_address ? 1 : 0)
            << address;
}

INSTANTIATE_TEST_SUITE_P(BehindAProxyOrNot, ForwardedSignin,
                         ::testing::Values(ForwardedCase{"127.0.0.1", "203.0.113.9"},
                                           ForwardedCase{"", "127.0.0.1"}));

}  // namespace
}  // namespace mirla::test
