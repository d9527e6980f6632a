#pragma once
#include <httplib.h>

#include <string>

namespace mirla::service {

// Behind a reverse proxy at `proxy` (an IP address; empty when there is none), a request from it names the
// client in X-Forwarded-For: req.remote_addr then becomes that client. From any other peer the forwarding
// headers are dropped, so no route ever reads what a client claims about itself.
// Whether a proxy forwarded the request (it carried X-Forwarded-For or Forwarded) stays readable as the
// header FORWARDED_MARK, which no client can set: a route that must not answer forwarded requests asks it.
void take_forwarded_client(httplib::Request& req, const std::string& proxy);
inline constexpr const char* FORWARDED_MARK = "Mirla-Doorgestuurd";

}  // namespace mirla::service
