/*
 * Rewrites a request's peer address and forwarding headers before routes read them.
 */
#include "service/http/forwarded_client.h"

#include "service/http/ip_address.h"

namespace mirla::service {

void take_forwarded_client(httplib::Request& req, const std::string& proxy) {
    const bool forwarded = req.has_header("X-Forwarded-For") || req.has_header("Forwarded");
    // A marker the client sent itself is removed first; `forwarded` was read earlier because
    // X-Forwarded-For is erased below.
    req.headers.erase(FORWARDED_MARK);
    if (forwarded) req.headers.emplace(FORWARDED_MARK, "1");
    const bool from_proxy = !proxy.empty() && canonical_address(req.remote_addr) == canonical_address(proxy);
    if (from_proxy) {
        // The proxy appends the peer it saw; what comes before that is the client's own say.
        const std::size_t count = req.get_header_value_count("X-Forwarded-For");
        const std::string list = count ? req.get_header_value("X-Forwarded-For", count - 1) : std::string();
        // "a, b" gives "b". Without a comma, npos + 1 wraps to 0 and the whole text is taken.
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
