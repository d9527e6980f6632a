#include "service/http/forwarded_client.h"

#include <arpa/inet.h>

namespace mirla::service {
namespace {

// The address in its one canonical text form; empty when `text` is no address.
std::string canonical_address(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    text.erase(0, text.find_first_not_of(" \t"));
    unsigned char bytes[16];
    char out[INET6_ADDRSTRLEN];
    for (const int family : {AF_INET, AF_INET6})
        if (inet_pton(family, text.c_str(), bytes) == 1 && inet_ntop(family, bytes, out, sizeof out))
            return out;
    return {};
}

}  // namespace

void take_forwarded_client(httplib::Request& req, const std::string& proxy) {
    const bool forwarded = req.has_header("X-Forwarded-For") || req.has_header("Forwarded");
    req.headers.erase(FORWARDED_MARK);
    if (forwarded) req.headers.emplace(FORWARDED_MARK, "1");
    const bool from_proxy = !proxy.empty() && canonical_address(req.remote_addr) == canonical_address(proxy);
    if (from_proxy) {
        // The proxy appends the peer it saw; what comes before that is the client's own say.
        const std::size_t count = req.get_header_value_count("X-Forwarded-For");
        const std::string list = count ? req.get_header_value("X-Forwarded-For", count - 1) : std::string();
        const std::string client = canonical_address(list.substr(list.rfind(',') + 1));
        if (!client.empty()) {
            req.remote_addr = client;
            req.remote_port = 0;
        }
    }
    if (!from_proxy) req.headers.erase("X-Forwarded-Proto");
    req.headers.erase("X-Forwarded-For");
}

}  // namespace mirla::service
