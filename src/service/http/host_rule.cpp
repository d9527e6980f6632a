/*
 * Decides from the Host header whether a request is meant for this service. host_part first
 * reduces the header to a bare lower-case name or address, and the result is tested as a loopback
 * name, as a loopback address and then against the configured names. An empty result stands for a
 * malformed value and is refused before any comparison.
 */
#include "service/http/host_rule.h"

#include <arpa/inet.h>

#include <algorithm>

namespace mirla::service {
namespace {

bool only_digits(const std::string& s) {
    return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The host of "host", "host:port" or "[address]:port", lower-cased and without a final dot; empty when the
// value is not of that form.
std::string host_part(const std::string& value) {
    std::string host, port;
    bool has_port = false;
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        if (close == std::string::npos) return {};
        // "[::1]:8080" has its bracket at 4, so the host is the 3 characters "::1" and the port
        // starts at 6.
        host = value.substr(1, close - 1);
        if (close + 1 < value.size()) {
            if (value[close + 1] != ':') return {};
            has_port = true;
            port = value.substr(close + 2);
        }
    } else {
        const auto colon = value.find(':');
        // Two colons without brackets are a bare IPv6 address, in which a port could not be told
        // apart.
        if (colon != std::string::npos && value.find(':', colon + 1) != std::string::npos) return {};
        host = value.substr(0, colon);
        has_port = colon != std::string::npos;
        if (has_port) port = value.substr(colon + 1);
    }
    // "host:" is refused as well, since has_port is set while the port is empty.
    if (has_port && !only_digits(port)) return {};
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

bool is_localhost_name(const std::string& host) {
    constexpr std::string_view suffix = ".localhost";
    return host == "localhost" || (host.size() > suffix.size() &&
                                   host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace

bool is_loopback_host(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool host_header_allowed(const std::string& header, const std::vector<std::string>& names) {
    const std::string host = host_part(header);
    if (host.empty()) return false;
    // Browsers resolve every *.localhost name to loopback themselves, so no outside page can own one.
    if (is_localhost_name(host) || is_loopback_host(host)) return true;
    // Configured names go through host_part too, so a port in them is ignored and an IPv6 address
    // needs its brackets. A malformed one becomes empty and matches nothing.
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return host_part(name) == host; });
}

}  // namespace mirla::service
