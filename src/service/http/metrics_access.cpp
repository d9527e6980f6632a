#include "service/http/metrics_access.h"

#include <algorithm>

#include "service/http/host_rule.h"

namespace mirla::service {
namespace {

// IPv4 peers on a dual-stack socket without their ::ffff: prefix.
std::string peer_address(const std::string& remote_addr) {
    const bool mapped = remote_addr.rfind("::ffff:", 0) == 0 && remote_addr.find('.') != std::string::npos;
    return mapped ? remote_addr.substr(7) : remote_addr;
}

}  // namespace

bool metrics_reader_allowed(const std::string& remote_addr, bool forwarded,
                            const std::vector<std::string>& peers) {
    if (forwarded || remote_addr.empty()) return false;
    const std::string address = peer_address(remote_addr);
    if (address != "localhost" && is_loopback_host(address)) return true;
    return std::find(peers.begin(), peers.end(), address) != peers.end();
}

}  // namespace mirla::service
