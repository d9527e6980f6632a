#pragma once
#include "service/http/router.h"
#include "service/http/service_log.h"

namespace mirla::service {

// Runs `handler`; a failure it throws becomes a 503 (storage out of reach) or 500 answer and a log line.
void serve_guarded(const Handler& handler, const httplib::Request& req, httplib::Response& res,
                   const LogSink& log);

}  // namespace mirla::service
