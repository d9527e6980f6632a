#pragma once
#include <httplib.h>

#include <memory>
#include <string>

#include "service/http/route_context.h"

namespace mirla::service {

struct HttpBounds {
    std::size_t workers = 16, queued_connections = 64;
    int read_timeout_s = 30, write_timeout_s = 30, keep_alive_timeout_s = 5;
};

// The service's HTTP side on cpp-httplib: every route, the bounds on each request, one log line per
// request (method, path, status, duration, engine; never bodies, queries or headers). A handler's
// failure becomes a 500 or 503 answer and a log line; the server keeps serving.
class HttpService {
  public:
    HttpService(RouteContext context, HttpBounds bounds = {});
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Binds `host`:`port` (0: a port the system picks). False when the address cannot be bound.
    bool bind(const std::string& host, int port);
    int port() const { return port_; }
    // Serves until `stop`; false when serving could not start.
    bool run();
    // From any thread, a signal handler's thread included.
    void stop();

  private:
    void install_bounds();
    void install_log();

    RouteContext context_;
    HttpBounds bounds_;
    httplib::Server server_;
    int port_ = 0;
};

}  // namespace mirla::service
