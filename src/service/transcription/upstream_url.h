#pragma once
#include <optional>
#include <string>

namespace mirla::service {

// Why `url` cannot be an upstream's address, in Dutch; empty when it can. Only http and https: the HTTP
// client refuses every other scheme, also in a redirect, which it never follows anyway.
std::string upstream_url_problem(const std::string& url);

// The host of an http:// URL ("user:pass@" and the port left off), lower-cased: where a key sent to it
// travels readable. None for another scheme.
std::optional<std::string> cleartext_host(const std::string& url);

}  // namespace mirla::service
