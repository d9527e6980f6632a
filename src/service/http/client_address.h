#pragma once
#include <httplib.h>

#include <string>
#include <vector>

namespace mirla::service {

// The address of the peer, IPv4 ones on a dual-stack socket without their ::ffff: prefix.
std::string peer_address(const std::string& remote_addr);

// The address a request came from, for slowing down guessing per address. From one of `proxies` it is the
// last X-Forwarded-For entry, the one the proxy itself added (those before it are the client's own word);
// from anyone else, or when that entry is no address, the peer's own.
std::string client_address(const httplib::Request& req, const std::vector<std::string>& proxies);

}  // namespace mirla::service
