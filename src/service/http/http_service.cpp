#include "service/http/http_service.h"

#include <chrono>

#include "service/http/bounded_task_queue.h"
#include "service/http/host_rule.h"
#include "service/http/http_helpers.h"

namespace mirla::service {
namespace {

using Steady = std::chrono::steady_clock;
thread_local std::optional<Steady::time_point> request_start;

std::size_t body_bound(const httplib::Request& req) {
    if (req.path == "/transcribe") return MAX_UPLOAD_BYTES;
    if (req.path == "/login" || req.path.rfind("/app/", 0) == 0) return 8 * 1024;
    if (req.path == "/vocab-questions/edit") return MAX_READBACK_JSON_BYTES;
    return MAX_JSON_BYTES;
}

std::size_t header_bytes(const httplib::Request& req) {
    std::size_t total = 0;
    for (const auto& [name, value] : req.headers) total += name.size() + value.size() + 4;
    return total;
}

}  // namespace

HttpService::HttpService(RouteContext context, HttpBounds bounds)
    : context_(std::move(context)), bounds_(bounds) {
    server_.new_task_queue = [b = bounds_] { return new BoundedTaskQueue(b.workers, b.queued_connections); };
    install_bounds();
    install_log();
    add_account_routes(server_, context_);
    add_word_routes(server_, context_);
    add_transcribe_route(server_, context_);
    add_page_routes(server_, context_);
    add_app_routes(server_, context_);
    add_ops_routes(server_, context_);
    server_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (res.status == 404 && res.body.empty()) answer_detail(res, 404, "Onbekend adres.");
    });
    server_.set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "onbekende fout";
            bool storage = false;
            try {
                std::rethrow_exception(ep);
            } catch (const StorageError& e) {
                what = e.what();
                storage = true;
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            context_.log("[!] " + req.method + " " + req.path + " faalde: " + what);
            answer_detail(res, storage ? 503 : 500,
                          storage ? "De opslag van de dienst is tijdelijk niet bereikbaar."
                                  : "Interne fout van de dienst.");
        });
}

HttpService::~HttpService() { stop(); }

void HttpService::install_bounds() {
    server_.set_payload_max_length(MAX_UPLOAD_BYTES);
    server_.set_read_timeout(bounds_.read_timeout_s, 0);
    server_.set_write_timeout(bounds_.write_timeout_s, 0);
    server_.set_keep_alive_timeout(bounds_.keep_alive_timeout_s);
    server_.set_keep_alive_max_count(100);
    // Small JSON answers would otherwise wait out the peer's delayed acknowledgement (about 40 ms).
    server_.set_tcp_nodelay(true);
    // Checked before the body is read, so an oversized upload costs no memory.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        request_start = Steady::now();
        if (!host_header_allowed(req.get_header_value("Host"), context_.host_names)) {
            answer_detail(res, 421, "Deze dienst is onder die naam niet bereikbaar.");
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.headers.size() > MAX_HEADER_COUNT || header_bytes(req) > MAX_HEADER_BYTES) {
            answer_detail(res, 431, "De kopregels van het verzoek zijn te groot.");
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Content-Length")) {
            const auto length = req.get_header_value<std::uint64_t>("Content-Length");
            if (length > body_bound(req)) {
                answer_detail(res, 413, "Het verzoek is te groot.");
                res.set_header("Connection", "close");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

void HttpService::install_log() {
    server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        const auto start = std::exchange(request_start, std::nullopt);
        const double ms =
            start ? std::chrono::duration<double, std::milli>(Steady::now() - *start).count() : 0.0;
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.1f", ms);
        const std::string engine = take_noted_engine();
        context_.metrics->observe(req, res.status, ms / 1000.0, engine);
        context_.log(req.method + " " + req.path + " " + std::to_string(res.status) + " " + duration + " ms" +
                     (engine.empty() ? "" : " engine=" + engine));
    });
}

bool HttpService::bind(const std::string& host, int port) {
    port_ = port == 0 ? server_.bind_to_any_port(host) : (server_.bind_to_port(host, port) ? port : -1);
    return port_ > 0;
}

bool HttpService::run() { return server_.listen_after_bind(); }

void HttpService::stop() { server_.stop(); }

}  // namespace mirla::service
