// Which client a request stands for when a reverse proxy may be in front: the proxy's word counts, anyone
// else's claim about itself (a forged X-Forwarded-For or -Proto) never reaches a route.
#include "service/http/forwarded_client.h"

#include <gtest/gtest.h>

namespace mirla::service {
namespace {

TEST(ForwardedClient, OnlyTheConfiguredProxyNamesTheClientAndTheScheme) {
    struct Case {
        const char* what;
        const char* peer;
        const char* proxy;
        std::vector<std::pair<const char*, const char*>> headers;
        const char* client;
        bool proto_kept;
    } cases[] = {
        {"the proxy's client",
         "10.0.0.2",
         "10.0.0.2",
         {{"X-Forwarded-For", "198.51.100.7"}, {"X-Forwarded-Proto", "https"}},
         "198.51.100.7",
         true},
        {"the entry the proxy added, not the client's own",
         "10.0.0.2",
         "10.0.0.2",
         {{"X-Forwarded-For", "127.0.0.1, 203.0.113.9 "}},
         "203.0.113.9",
         false},
        {"the last of several header lines",
         "10.0.0.2",
         "10.0.0.2",
         {{"X-Forwarded-For", "192.0.2.1"}, {"x-forwarded-for", "192.0.2.2"}},
         "192.0.2.2",
         false},
        {"an IPv6 proxy written another way",
         "::1",
         "0:0:0:0:0:0:0:1",
         {{"X-Forwarded-For", "2001:db8::5"}},
         "2001:db8::5",
         false},
        {"no address in the header",
         "10.0.0.2",
         "10.0.0.2",
         {{"X-Forwarded-For", "unknown"}},
         "10.0.0.2",
         false},
        {"a stranger's claims",
         "10.0.0.3",
         "10.0.0.2",
         {{"X-Forwarded-For", "198.51.100.7"}, {"X-Forwarded-Proto", "https"}},
         "10.0.0.3",
         false},
        {"no proxy configured",
         "10.0.0.2",
         "",
         {{"X-Forwarded-For", "198.51.100.7"}, {"X-Forwarded-Proto", "https"}},
         "10.0.0.2",
         false},
    };
    for (const auto& c : cases) {
        httplib::Request req;
        req.remote_addr = c.peer;
        for (const auto& [name, value] : c.headers) req.headers.emplace(name, value);
        take_forwarded_client(req, c.proxy);
        EXPECT_EQ(req.remote_addr, c.client) << c.what;
        EXPECT_EQ(req.has_header("X-Forwarded-Proto"), c.proto_kept) << c.what;
        EXPECT_FALSE(req.has_header("X-Forwarded-For")) << c.what << ": a route could read it";
    }
}

}  // namespace
}  // namespace mirla::service
