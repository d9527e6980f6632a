// Behind a reverse proxy every request arrives from the proxy's address; guessing is slowed down per client
// only when the service takes the client's address from the proxy, and from nobody else.
#include "service/http/client_address.h"

#include <gmock/gmock.h>

#include "page_walking_browser.h"
#include "service_fixture.h"

namespace mirla::test {
namespace {

TEST(ClientAddress, OnlyAConfiguredProxyNamesTheClient) {
    struct Case {
        const char* peer;
        std::vector<const char*> forwarded_for;  // one header per entry
        const char* client;
    };
    const std::vector<std::string> proxies = {"127.0.0.1", "10.0.0.5"};
    const Case cases[] = {
        {"127.0.0.1", {}, "127.0.0.1"},
        {"127.0.0.1", {"203.0.113.9"}, "203.0.113.9"},
        {"::ffff:127.0.0.1", {"203.0.113.9"}, "203.0.113.9"},
        {"10.0.0.5", {"2001:db8::7"}, "2001:db8::7"},
        // The entries before the proxy's own are whatever the client sent.
        {"127.0.0.1", {"198.51.100.1, 203.0.113.9"}, "203.0.113.9"},
        {"127.0.0.1", {"198.51.100.1", "203.0.113.9 "}, "203.0.113.9"},
        {"127.0.0.1", {"::ffff:203.0.113.9"}, "203.0.113.9"},
        {"127.0.0.1", {"<script>"}, "127.0.0.1"},
        {"127.0.0.1", {"203.0.113.9, "}, "127.0.0.1"},
        // A peer that is no proxy of ours cannot choose its address.
        {"192.0.2.44", {"203.0.113.9"}, "192.0.2.44"},
        {"::ffff:192.0.2.44", {}, "192.0.2.44"},
    };
    for (const Case& c : cases) {
        httplib::Request req;
        req.remote_addr = c.peer;
        for (const char* value : c.forwarded_for) req.headers.emplace("X-Forwarded-For", value);
        EXPECT_EQ(service::client_address(req, proxies), c.client)
            << c.peer << " " << (c.forwarded_for.empty() ? "" : c.forwarded_for.back());
    }
}

struct ForwardedCase {
    std::vector<std::string> proxies;
    const char* counted_address;
};

class ForwardedSignin : public ServiceFixture, public ::testing::WithParamInterface<ForwardedCase> {
  protected:
    ForwardedSignin() : ServiceFixture("", false, GetParam().proxies) {}
};

// A wrong password through the proxy is counted against the client's address, not the proxy's, which every
// member of the team shares; without --proxy the header is the client's own word and counts for nothing.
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
                         ::testing::Values(ForwardedCase{{"127.0.0.1"}, "203.0.113.9"},
                                           ForwardedCase{{}, "127.0.0.1"}));

}  // namespace
}  // namespace mirla::test
