#pragma once
#include <string>
#include <vector>

namespace mirla::service {

// True for addresses that only this machine can reach: 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_host(const std::string& host);

// True when the request's Host header names this service: a loopback name or address, or one of `names`
// (the names and addresses the service is configured to be reached by), with any port. Letter case and a
// final dot do not count. A page that a browser reached under a name of its own and then pointed at this
// service's address (DNS rebinding) sends that name, and is turned away.
bool host_header_allowed(const std::string& header, const std::vector<std::string>& names);

}  // namespace mirla::service
