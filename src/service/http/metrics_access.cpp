#include "service/http/metrics_access.h"

#include <algorithm>

#include "service/http/host_rule.h"

namespace mirla::service {

bool metrics_reader_allowed(const std::string& remote_addr, bool forwarded,
                            const std::vector<std::string>& peers) {
    if (forwarded || remote_addr.empty()) return false;
    // An IPv4 peer on a dual-stack socket shows as ::ffff:a.b.c.d.
    const std::string address =
        remote_addr.rfind("::ffff:", 0) == 0 && remote_addr.find('.') != std::string::npos
            ? remote_addr.substr(7)
            : remote_addr;
    if (address != "localhost" && is_loopback_host(address)) return true;
    return std::find(peers.begin(), peers.end(), address) != peers.end();
}

}  // namespace mirla::service
