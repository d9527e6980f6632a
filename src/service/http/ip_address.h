#pragma once
#include <string>
#include <string_view>

namespace mirla::service {

// The address in its one text form, so that two spellings of one peer compare equal: an IPv4 address mapped
// into IPv6 (how a dual-stack socket shows an IPv4 peer) as the IPv4 address, IPv6 as inet_ntop writes it.
// Blanks around it are ignored; empty when `text` is no IP address (a host name included).
std::string canonical_address(std::string_view text);

}  // namespace mirla::service
