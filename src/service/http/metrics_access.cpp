/*
 * Decides by peer address who may read the metrics.
 */
#include "service/http/metrics_access.h"

#include <algorithm>

#include "service/http/host_rule.h"
#include "service/http/ip_address.h"

namespace mirla::service {

bool metrics_reader_allowed(const std::string& remote_addr, bool forwarded,
                            const std::vector<std::string>& peers) {
    // Comes before the loopback test: a proxy on this machine would itself appear as a loopback
    // peer.
    if (forwarded) return false;
    const std::string address = canonical_address(remote_addr);
    if (address.empty()) return false;
    if (is_loopback_host(address)) return true;
    // A peer entry that is no IP address becomes empty and matches nothing.
    return std::any_of(peers.begin(), peers.end(),
                       [&](const std::string& peer) { return canonical_address(peer) == address; });
}

}  // namespace mirla::service
