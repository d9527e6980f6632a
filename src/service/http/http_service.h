#pragma once
#include <memory>
#include <string>

#include "service/http/event_server.h"
#include "service/http/http_bounds.h"
#include "service/http/route_context.h"
#include "service/http/router.h"

namespace mirla::service {

// The service's HTTP side: every route, behind the bounds of the event-driven server. A handler's failure
// becomes a 500 or 503 answer and a log line; the server keeps serving.
class HttpService {
  public:
    HttpService(RouteContext context, HttpBounds bounds = {}, ServerTransport transport = {});
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Binds `host`:`port` (0: a port the system picks). False when the address cannot be bound.
    bool bind(const std::string& host, int port) { return server_->bind(host, port); }
    int port() const { return server_->port(); }
    // Serves until `stop`; false when serving could not start.
    bool run() { return server_->run(); }
    // From any thread, a signal handler's thread included.
    void stop() { server_->stop(); }
    // True when the stop left a handler running: end the process without unwinding what it uses.
    bool left_work_behind() const { return server_->left_work_behind(); }

  private:
    RouteContext context_;
    Router router_;
    std::unique_ptr<EventServer> server_;
};

}  // namespace mirla::service
