/*
 * Parses an address and prints it again, so that equal addresses give equal text.
 */
#include "service/http/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace mirla::service {

std::string canonical_address(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::string address(text.substr(first, text.find_last_not_of(" \t") + 1 - first));
    char out[INET6_ADDRSTRLEN];
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof out);
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return inet_ntop(AF_INET, &v6.s6_addr[12], out, sizeof out);
    return inet_ntop(AF_INET6, &v6, out, sizeof out);
}

}  // namespace mirla::service
