// Which Host headers the service answers: a page under a name of its own that was pointed at the service's
// address (DNS rebinding) sends that name and must be told apart from every way of reaching it honestly.
#include "service/http/host_rule.h"

#include <gtest/gtest.h>

namespace mirla::service {
namespace {

TEST(HostRule, LoopbackAndConfiguredNamesPassWithAnyPortOthersDoNot) {
    const std::vector<std::string> configured = {"mirla.team.nl", "192.168.1.5:8750"};
    struct Case {
        const char* header;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8750", true},
        {"127.42.0.9", true},
        {"localhost:1", true},
        {"LOCALHOST", true},
        {"mirla.localhost:8750", true},
        {"[::1]:8750", true},
        {"[::1]", true},
        {"mirla.team.nl", true},
        {"Mirla.Team.NL.:443", true},
        {"192.168.1.5:9000", true},
        {"rebind.example:8750", false},
        {"127.0.0.1.rebind.example", false},
        {"localhost.rebind.example", false},
        {"team.nl", false},
        {"mirla.team.nl.rebind.example", false},
        {"192.168.1.6", false},
        {"", false},
        {"[::1", false},
        {"[::1]x", false},
        {"localhost:80:80", false},
        {"localhost:http", false},
        {"::1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(host_header_allowed(c.header, configured), c.allowed) << c.header;
    EXPECT_FALSE(host_header_allowed("mirla.team.nl", {})) << "only configured names";
}

}  // namespace
}  // namespace mirla::service
