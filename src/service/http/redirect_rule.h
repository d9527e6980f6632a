#pragma once
#include <string>

namespace mirla::service {

// Only the client's own loopback sign-in server may receive a code: http://127.0.0.1:<port>/cb or
// http://localhost:<port>/cb with a port from 1 to 65535, nothing before or after.
bool allowed_redirect_uri(const std::string& uri);

}  // namespace mirla::service
