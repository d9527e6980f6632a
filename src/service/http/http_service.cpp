/*
 * Fills the router with all routes and then starts up the server object on it.
 */
#include "service/http/http_service.h"

namespace mirla::service {

HttpService::HttpService(RouteContext context, HttpBounds bounds, ServerTransport transport)
    : context_(std::move(context)) {
    // The routes get the member context_, because the parameter has been moved from.
    add_account_routes(router_, context_);
    add_word_routes(router_, context_);
    add_transcribe_route(router_, context_);
    add_transcribe_stream_route(router_, context_);
    add_page_routes(router_, context_);
    add_app_routes(router_, context_);
    add_ops_routes(router_, context_);
    server_ = std::make_unique<EventServer>(
        router_, bounds, context_.log, context_.host_names, std::move(transport),
        [metrics = context_.metrics](const AnsweredRequest& answered) { metrics->observe(answered); });
}

// server_ is declared last and so destroyed first, while the router and context it was given still
// exist.
HttpService::~HttpService() = default;

}  // namespace mirla::service
