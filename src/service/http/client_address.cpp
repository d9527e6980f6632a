/*
 * Settles on one address per request: the socket's peer or, if that peer is a listed proxy, the
 * last forwarded entry, provided it looks like an address.
 */
#include "service/http/client_address.h"

#include <algorithm>

namespace mirla::service {
namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Checks length and characters only; an entry such as "unknown" fails, and client_address falls
// back to the peer.
bool address_like(const std::string& text) {
    return !text.empty() && text.size() <= 45 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
               c == ':';
    });
}

}  // namespace

std::string peer_address(const std::string& remote_addr) {
    const bool mapped = remote_addr.rfind("::ffff:", 0) == 0 && remote_addr.find('.') != std::string::npos;
    return mapped ? remote_addr.substr(7) : remote_addr;
}

std::string client_address(const httplib::Request& req, const std::vector<std::string>& proxies) {
    const std::string peer = peer_address(req.remote_addr);
    // The peer is compared after its prefix is gone, so `proxies` must list IPv4 addresses in
    // plain form.
    if (std::find(proxies.begin(), proxies.end(), peer) == proxies.end()) return peer;
    // Several headers of one name count as one list, in order.
    const std::size_t count = req.get_header_value_count("X-Forwarded-For");
    // Must come before count - 1, which would wrap around at zero.
    if (count == 0) return peer;
    const std::string header = req.get_header_value("X-Forwarded-For", count - 1);
    const auto comma = header.rfind(',');
    const std::string last = trimmed(comma == std::string::npos ? header : header.substr(comma + 1));
    return address_like(last) ? peer_address(last) : peer;
}

}  // namespace mirla::service
