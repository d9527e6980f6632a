#include "service/http/metrics_access.h"

#include <algorithm>

#include "service/http/client_address.h"
#include "service/http/host_rule.h"

namespace mirla::service {

bool metrics_reader_allowed(const std::string& remote_addr, bool forwarded,
                            const std::vector<std::string>& peers) {
    if (forwarded || remote_addr.empty()) return false;
    const std::string address = peer_address(remote_addr);
    if (address != "localhost" && is_loopback_host(address)) return true;
    return std::find(peers.begin(), peers.end(), address) != peers.end();
}

}  // namespace mirla::service
