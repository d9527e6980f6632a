#pragma once
#include <string>

namespace mirla::service {

// Why `url` cannot be an upstream's address, in Dutch; empty when it can. Only http and https: the HTTP
// client refuses every other scheme, also in a redirect, which it never follows anyway.
std::string upstream_url_problem(const std::string& url);

}  // namespace mirla::service
