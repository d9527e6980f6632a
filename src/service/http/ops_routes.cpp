#include <exception>

#include "service/http/forwarded_client.h"
#include "service/http/http_helpers.h"
#include "service/http/metrics_access.h"

namespace mirla::service {
namespace {

void answer_health(RouteContext& context, httplib::Response& res) {
    Json body;
    bool database = true;
    try {
        context.storage.user_count();
    } catch (const std::exception& e) {
        // The reason may name the database's host or user; it goes to the log, not to whoever asks.
        context.log(std::string("[!] GET /healthz: database niet bereikbaar: ") + e.what());
        database = false;
    }
    const RecogniserPool pool = context.transcriber.pool();
    const bool healthy = database && pool.ready;
    body["status"] = healthy ? "ok" : "niet gereed";
    body["database"] = database ? "ok" : "De database is niet bereikbaar.";
    body["recognisers"] = pool.ready ? "ok" : pool.detail;
    res.set_header("Cache-Control", "no-store");
    answer_json(res, healthy ? 200 : 503, body);
}

}  // namespace

void add_ops_routes(Router& server, RouteContext& context) {
    server.Get("/healthz",
               [&](const httplib::Request&, httplib::Response& res) { answer_health(context, res); });
    // Refused as an unknown address, so that a stranger cannot tell the route from a missing one.
    server.Get("/metrics", [&](const httplib::Request& req, httplib::Response& res) {
        const bool forwarded = req.has_header(FORWARDED_MARK);
        if (!metrics_reader_allowed(req.remote_addr, forwarded,
                                    context.behind_proxy.empty() ? std::vector<std::string>{}
                                                                 : std::vector{context.behind_proxy}))
            return answer_detail(res, 404, "Onbekend adres.");
        res.set_header("Cache-Control", "no-store");
        // A dictation waits first for a recogniser thread, then, with more threads than decoders, for a
        // decoder: the queue is both.
        const std::size_t backlog = context.recogniser_backlog ? context.recogniser_backlog() : 0;
        res.set_content(context.metrics->exposition(context.transcriber.pool().waiting + backlog),
                        "text/plain; version=0.0.4; charset=utf-8");
    });
}

}  // namespace mirla::service
